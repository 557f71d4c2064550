#include "launcher/transfer/fetch_failure.h"

namespace launcher {

namespace {

FetchKind kindOfError(unsigned long code) {
    switch (code) {
    case 12002:  // timed out
    case 12007:  // host name not resolved
    case 12029:  // connection refused
    case 12030:  // connection ended
    case 12031:  // connection reset
        return FetchKind::unreachable;
    case 12037:  // certificate out of date
    case 12038:  // certificate for another name
    case 12045:  // unknown authority
    case 12057:  // revocation not checked
    case 12157:  // secure channel refused (Wine, for an unknown authority)
    case 12169:  // invalid certificate
    case 12170:  // revoked certificate
    case 12175:  // secure failure (Windows, for an unknown authority)
    case 12179:  // certificate not meant for a server
        return FetchKind::certificate;
    default:
        return FetchKind::system;
    }
}

// `unreachable` is how a failure before any answer names what was fetched;
// `why` is what the system's error says: its number for the log, its meaning
// for the window.
std::string sentence(const FetchError& e, const std::string& name, const std::string& unreachable,
                     const std::string& why) {
    const std::string transfer = "téléchargement de " + name;
    switch (e.kind) {
    case FetchKind::none: return std::string();
    case FetchKind::badAddress: return "adresse invalide " + name;
    case FetchKind::insecure: return "adresse non sécurisée " + name;
    case FetchKind::certificate: return "certificat du serveur refusé pour " + name + why;
    case FetchKind::unreachable:
    case FetchKind::system: return "impossible de joindre " + unreachable + why;
    case FetchKind::status: return name + " a répondu " + std::to_string(e.httpStatus);
    case FetchKind::cut: return transfer + " coupé";
    case FetchKind::stalled: return transfer + " bloqué";
    case FetchKind::stopped:
    case FetchKind::oversized: return transfer + " arrêté";
    case FetchKind::cancelled: return transfer + " annulé";
    }
    return std::string();
}

}  // namespace

FetchError systemFailure(const std::string& url, unsigned long code) {
    FetchError e;
    e.kind = kindOfError(code);
    e.systemCode = code;
    e.url = url;
    return e;
}

std::string describe(const FetchError& error) {
    return sentence(error, error.url, error.url, " (erreur " + std::to_string(error.systemCode) + ")");
}

std::string describe(const FetchError& error, const std::string& file) {
    const std::string meaning = meaningOf(error.systemCode);
    return sentence(error, file, "le serveur pour " + file,
                    error.kind == FetchKind::certificate ? std::string() : " (" + meaning + ")");
}

std::string meaningOf(unsigned long code) {
    switch (code) {
    case 12002:  // the server did not answer in time
    case 10060:  // WSAETIMEDOUT, as Wine reports it
        return "délai dépassé";
    case 12007: return "serveur introuvable";  // the host name does not resolve
    case 12029:  // nothing listens there, or a firewall refuses
    case 10061:  // WSAECONNREFUSED
        return "connexion refusée";
    case 12030:  // the server ended the connection
    case 10053:  // WSAECONNABORTED
        return "connexion interrompue";
    case 12031:  // the connection was reset
    case 10054:  // WSAECONNRESET
        return "connexion réinitialisée";
    default: return "erreur de connexion";
    }
}

}  // namespace launcher
