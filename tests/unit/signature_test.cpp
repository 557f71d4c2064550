/*
 * Checks the signature file format, the message a signature is made over, and the decision whether
 * a signature covers given bytes at a path. Text goes through parseSignature into a Signature and
 * back through writeSignature, while signedMessage combines the path, the fields and the content.
 * The Covers test joins these with a fake Crypto: it signs the output of signedMessage, stores the
 * hex in the record and then changes one input at a time.
 */
#include "update/signature.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/unit/shown.h"
#include "update/calendar.h"
#include "update/numbers.h"
#include "update/signature_check.h"

namespace {

const std::string hex128(128, 'a');

// The middle text lands between the key and signature lines, which is where the optional launcher
// line belongs. An empty middle gives a valid file without that line.
std::string file(const std::string& middle, const std::string& signature = hex128) {
    return "sylvaran-signature 1\nsequence 42\nexpires 2027-01-30T12:00:00Z\nkey 0123456789abcdef\n" +
           middle + "signature " + signature + "\n";
}

TEST(ParseSignature, ReadsEveryField) {
    update::Signature s;
    ASSERT_TRUE(update::parseSignature(file(""), s));
    EXPECT_EQ(s.sequence, 42u);
    EXPECT_EQ(update::expiryText(s.expires), "2027-01-30T12:00:00Z");
    EXPECT_EQ(s.key, "0123456789abcdef");
    EXPECT_EQ(s.launcher, "");
    EXPECT_EQ(s.signature, hex128);

    ASSERT_TRUE(update::parseSignature(file("launcher 1.20.0.65535\n"), s));
    EXPECT_EQ(s.launcher, "1.20.0.65535");
    EXPECT_EQ(update::writeSignature(s), file("launcher 1.20.0.65535\n"));

    // CRLF line ends and a missing final LF read the same.
    std::string crlf;
    for (char c : file("")) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Drops the last two characters, the final CR and LF, so one text covers both variations.
    crlf.resize(crlf.size() - 2);
    update::Signature again;
    ASSERT_TRUE(update::parseSignature(crlf, again));
    EXPECT_EQ(update::writeSignature(again), file(""));
}

TEST(ParseSignature, RefusesWhatIsNotExactlyTheFormat) {
    const std::string good = file("");
    // Apart from the empty, halved and padded texts, each entry spoils one thing. The header line
    // has 20 characters, so substr(20) keeps all that follows it. Cutting 10 characters removes
    // the LF and nine digits, which leaves 119 of 128. The launcher value 65536 is one above the
    // highest accepted part, 65535.
    std::vector<std::string> bad = {
        "",
        good.substr(0, good.size() / 2),                 // truncated
        good.substr(0, good.size() - 10),                // signature cut short
        "sylvaran-signature 2" + good.substr(20),        // another format
        " " + good,
        good + "\n",                                     // an empty line after
        good + "extra 1\n",
        file("launcher 1.2.3\n"),
        file("launcher 1.2.3.65536\n"),
        file("launcher 01.2.3.4\n"),
        file("launcher \n"),
        file("comment x\n"),
        file("", std::string(127, 'a')),
        file("", std::string(129, 'a')),
        file("", std::string(127, 'a') + "A"),           // capitals
        file("", std::string(127, 'a') + "g"),
    };
    // Each pair swaps one piece of the good file. The long sequence has 19 digits, 2027 is not a
    // leap year and so has no 29 February, and the 1969 time is one second before the Unix epoch.
    // The key with two blanks still has 16 characters after the first blank, so its length alone
    // would not refuse it.
    const std::pair<std::string, std::string> replaced[] = {
        {"sequence 42", "sequence 0"},
        {"sequence 42", "sequence 042"},
        {"sequence 42", "sequence -1"},
        {"sequence 42", "sequence 1000000000000000000"},
        {"sequence 42", "sequence  42"},
        {"sequence 42", "sequence 4x"},
        {"2027-01-30T12:00:00Z", "2027-01-30 12:00:00Z"},
        {"2027-01-30T12:00:00Z", "2027-01-30T12:00:00"},
        {"2027-01-30T12:00:00Z", "2027-02-29T12:00:00Z"},
        {"2027-01-30T12:00:00Z", "2027-13-01T12:00:00Z"},
        {"2027-01-30T12:00:00Z", "2027-01-30T24:00:00Z"},
        {"2027-01-30T12:00:00Z", "1969-12-31T23:59:59Z"},
        {"key 0123456789abcdef", "key 0123456789abcde"},
        {"key 0123456789abcdef", "key 0123456789ABCDEF"},
        {"key 0123456789abcdef", "key  123456789abcdef"},
        {"expires", "expire"},
    };
    for (const auto& r : replaced) {
        std::string text = good;
        // The text to replace must occur in the good file: find would otherwise return npos and
        // replace would throw.
        text.replace(text.find(r.first), r.first.size(), r.second);
        bad.push_back(text);
    }
    // Fields out of order.
    bad.push_back("sylvaran-signature 1\nexpires 2027-01-30T12:00:00Z\nsequence 42\nkey 0123456789abcdef\n"
                  "signature " + hex128 + "\n");
    bad.push_back(std::string(update::signatureFileLimit + 1, '\n'));
    for (const std::string& text : bad) {
        update::Signature s;
        EXPECT_FALSE(update::parseSignature(text, s)) << shown(text);
    }
}

// A filled record with no launcher, so that a test can change one field of a copy and blame any
// difference on that field.
update::Signature sample() {
    update::Signature s;
    s.sequence = 7;
    s.expires = 1800000000;
    s.key = "0123456789abcdef";
    s.signature = hex128;
    return s;
}

TEST(SignedMessage, BindsPathFieldsAndBytes) {
    const update::Signature s = sample();
    const std::string base = update::signedMessage("versions/1.5.0.txt", s, "version 3\n");
    std::set<std::string> messages = {base};
    // A set refuses a duplicate, so each message must differ from the base and also from the ones
    // tried before it.
    auto differs = [&](const std::string& m) { EXPECT_TRUE(messages.insert(m).second); };

    differs(update::signedMessage("versions/1.4.12.txt", s, "version 3\n"));
    differs(update::signedMessage("versions/1.5.0.txt", s, "version 3\n\n"));
    differs(update::signedMessage("versions/1.5.0.txt", s, ""));
    update::Signature other = s;
    other.sequence = 8;
    differs(update::signedMessage("versions/1.5.0.txt", other, "version 3\n"));
    other = s;
    other.expires += 1;
    differs(update::signedMessage("versions/1.5.0.txt", other, "version 3\n"));
    other = s;
    other.key = "fedcba9876543210";
    differs(update::signedMessage("versions/1.5.0.txt", other, "version 3\n"));
    other = s;
    other.launcher = "1.0.0.0";
    differs(update::signedMessage("versions/1.5.0.txt", other, "version 3\n"));
    // The signature itself is not part of what it signs.
    other = s;
    other.signature = std::string(128, 'b');
    EXPECT_EQ(update::signedMessage("versions/1.5.0.txt", other, "version 3\n"), base);
    // The bytes come last, whole, after the header.
    EXPECT_EQ(base.substr(base.size() - 12), "\n\nversion 3\n");
}

// A stand-in for the platform's cryptography: the "signature" of a message
// by a point is a keyed checksum, so that only the exact message and key
// verify. Enough to see what covers() hands to the real check.
std::uint64_t fnv(const std::string& bytes) {
    // FNV-1a in 64 bits: xor first, then multiply, with unsigned overflow wrapping as intended.
    // The cast keeps a char above 0x7f from being sign-extended into the high bits.
    std::uint64_t h = 14695981039346656037ull;
    for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

// Eight hashes of eight bytes, low byte first, give 64 raw bytes, or 128 hex digits as the
// signature line needs. The leading counter makes the eight blocks differ.
std::string fakeSign(const std::string& point, const std::string& message) {
    std::string raw;
    for (int i = 0; i < 8; ++i) {
        const std::uint64_t h = fnv(std::to_string(i) + point + message);
        for (int b = 0; b < 8; ++b) raw += static_cast<char>(h >> (8 * b));
    }
    return raw;
}

// The initializers go by position: the hash first, then the verifier. The hash keeps 32 bytes, so
// it gives 64 hex digits like a real SHA-256. The verifier compares raw bytes, so covers has to
// decode the hex signature before calling it.
const update::Crypto fake = {
    [](const std::string& bytes) { return update::toHex(fakeSign("hash", bytes).substr(0, 32)); },
    [](const std::string& point, const std::string& message, const std::string& signature) {
        return signature == fakeSign(point, message);
    },
};

TEST(Covers, OnlyTheKeysOwnSignatureOfTheseBytesAtThisPath) {
    const std::string key(65, '\x04'), otherKey(65, '\x05');
    update::Signature s = sample();
    // The key id must be set before signing, because signedMessage includes it.
    s.key = update::keyIdOf(key, fake);
    ASSERT_TRUE(update::isLowerHex(s.key, 16));
    EXPECT_EQ(s.key, fake.sha256Hex(key).substr(0, 16));
    s.signature = update::toHex(fakeSign(key, update::signedMessage("versions.txt", s, "1.0.0 2024-01-01\n")));
    EXPECT_TRUE(update::covers(s, key, "versions.txt", "1.0.0 2024-01-01\n", fake));

    EXPECT_FALSE(update::covers(s, key, "server.txt", "1.0.0 2024-01-01\n", fake)) << "another path";
    EXPECT_FALSE(update::covers(s, key, "versions.txt", "1.0.0 2024-01-02\n", fake)) << "other bytes";
    EXPECT_FALSE(update::covers(s, otherKey, "versions.txt", "1.0.0 2024-01-01\n", fake)) << "another key";
    update::Signature changed = s;
    // The old signature is kept while the sequence moves on, so the rebuilt message no longer
    // matches it.
    changed.sequence += 1;
    EXPECT_FALSE(update::covers(changed, key, "versions.txt", "1.0.0 2024-01-01\n", fake)) << "another sequence";
    // A signature valid for the key but naming another key's id: not that key's.
    changed = s;
    // The signature is made after the id is changed and does verify with this key, so only the
    // comparison of key ids can refuse it.
    changed.key = update::keyIdOf(otherKey, fake);
    changed.signature = update::toHex(fakeSign(key, update::signedMessage("versions.txt", changed, "x")));
    EXPECT_FALSE(update::covers(changed, key, "versions.txt", "x", fake));
    // Here the id does match otherKey, so the refusal has to come from the signature text.
    changed.signature = "zz";
    EXPECT_FALSE(update::covers(changed, otherKey, "versions.txt", "x", fake)) << "not hex";
}

}  // namespace
