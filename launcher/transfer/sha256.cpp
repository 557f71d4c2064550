#include "launcher/transfer/sha256.h"

#include "update/numbers.h"

namespace launcher {

Sha256::Sha256() {
    // The system manages the hash object's memory (no buffer passed).
    if (provider.h && !BCRYPT_SUCCESS(BCryptCreateHash(provider.h, &hash.h, nullptr, 0, nullptr, 0, 0)))
        hash.h = nullptr;
}

void Sha256::add(const void* data, unsigned long long n) {
    // BCryptHashData takes a 32-bit length: a longer input goes in several
    // calls rather than being cut short.
    auto bytes = static_cast<PUCHAR>(const_cast<void*>(data));
    const unsigned long long most = 0x80000000ull;
    while (hash.h && n > 0) {
        const ULONG piece = static_cast<ULONG>(n < most ? n : most);
        // The digest of part of the input must never pass for the whole
        // input's: the computation is dropped, and hex gives the empty text.
        if (!BCRYPT_SUCCESS(BCryptHashData(hash.h, bytes, piece, 0))) hash.reset();
        bytes += piece;
        n -= piece;
    }
}

std::string Sha256::hex() {
    unsigned char digest[32] = {};
    if (!hash.h || !BCRYPT_SUCCESS(BCryptFinishHash(hash.h, digest, sizeof digest, 0)))
        return std::string();
    return update::toHex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

HashBehind::~HashBehind() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void HashBehind::add(const char* data, unsigned long long n) {
    while (n > 0) {
        if (filling_.capacity() == 0) {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [&] { return !spare_.empty() || made_ < bufferCount; });
            if (!spare_.empty()) {
                filling_ = std::move(spare_.back());
                spare_.pop_back();
            } else {
                ++made_;
                filling_.reserve(bufferSize);
            }
        }
        const std::size_t room = bufferSize - filling_.size();
        const std::size_t taken = n < room ? static_cast<std::size_t>(n) : room;
        filling_.insert(filling_.end(), data, data + taken);
        data += taken;
        n -= taken;
        if (filling_.size() == bufferSize) handOver();
    }
}

// Queues the buffer being filled for the thread, started on the first one.
void HashBehind::handOver() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        queued_.push_back(std::move(filling_));
    }
    filling_ = std::vector<char>();
    changed_.notify_all();
    if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
}

void HashBehind::work() {
    for (;;) {
        std::vector<char> buffer;
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [&] { return stop_ || closing_ || !queued_.empty(); });
            if (stop_ || queued_.empty()) return;
            buffer = std::move(queued_.front());
            queued_.erase(queued_.begin());
        }
        hash_.add(buffer.data(), buffer.size());
        buffer.clear();  // keeps its room for the next bytes
        {
            std::lock_guard<std::mutex> hold(lock_);
            spare_.push_back(std::move(buffer));
        }
        changed_.notify_all();
    }
}

std::string HashBehind::hex() {
    if (thread_.joinable()) {
        if (!filling_.empty()) handOver();
        {
            std::lock_guard<std::mutex> hold(lock_);
            closing_ = true;
        }
        changed_.notify_all();
        thread_.join();
    } else {
        hash_.add(filling_.data(), filling_.size());
    }
    filling_ = std::vector<char>();
    return hash_.hex();
}

}  // namespace launcher
