// sylvaran-publish: writes and checks the files of an update server folder.
// Reads its arguments, prints the help of each command and runs it.

#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include "tools/publish/commands.h"
#include "tools/publish/signatures.h"
#include "tools/publish/verify.h"

namespace fs = std::filesystem;

namespace {

const char generalHelp[] =
    "Utilisation : sylvaran-publish COMMANDE [OPTIONS]\n"
    "\n"
    "Écrit et vérifie les fichiers d'un serveur de mises à jour de Sylvaran.\n"
    "\n"
    "Commandes :\n"
    "  version    publie une version du jeu à partir d'un dossier de build\n"
    "  server     fixe la version du serveur de jeu (server.txt)\n"
    "  launcher   publie l'exécutable du lanceur (sylvaran-launcher.exe et launcher.txt)\n"
    "  verify     vérifie un dossier serveur comme le lanceur le lirait\n"
    "  clean      supprime les contenus qu'aucun manifeste n'utilise\n"
    "  key new    crée une clé de signature\n"
    "  sign       signe à nouveau les fichiers d'un dossier serveur\n"
    "\n"
    "« sylvaran-publish COMMANDE --help » décrit une commande.\n"
    "Sortie : 0 en cas de succès, 1 en cas d'échec ou de défaut, 2 pour une commande mal écrite.\n"
    "Ne lancez qu'une commande à la fois sur un même dossier serveur.\n";

const char versionHelp[] =
    "Utilisation : sylvaran-publish version --server DOSSIER --version VERSION\n"
    "                [--date AAAA-MM-JJ] [--notes NOTES.md] [--number N] DOSSIER_DE_BUILD\n"
    "\n"
    "Publie une version du jeu. Tous les fichiers du dossier de build, sous-dossiers\n"
    "compris, sont hachés en SHA-256 ; chaque contenu est rangé une seule fois sous\n"
    "files/EMPREINTE, puis sont écrits le manifeste versions/VERSION.txt, les notes\n"
    "versions/VERSION.md et la ligne de la version dans versions.txt, dans cet ordre.\n"
    "Une version déjà publiée est remplacée et sa ligne mise à jour.\n"
    "\n"
    "Sont refusés, sans rien changer au dossier serveur : un chemin que le lanceur\n"
    "refuserait (au plus 200 caractères : lettres ASCII, chiffres, espace, - . _ et /),\n"
    "installed.txt à la racine, deux chemins qui ne diffèrent que par la casse, un lien\n"
    "symbolique, un fichier illisible.\n"
    "\n"
    "Options :\n"
    "  --server DOSSIER    le dossier du serveur, créé s'il n'existe pas\n"
    "  --version VERSION   trois nombres de 1 à 4 chiffres séparés par des points (1.4.12)\n"
    "  --date AAAA-MM-JJ   la date de sortie (par défaut : aujourd'hui)\n"
    "  --notes NOTES.md    les notes de version, en UTF-8, moins de 1 Mio ; sans elles,\n"
    "                      les notes déjà publiées de cette version restent\n"
    "  --number N          le numéro du manifeste, de 0 à 999999999 (par défaut : 0)\n"
    "  --key FICHIER       signe avec cette clé (par défaut : SYLVARAN_SIGNING_KEY) ;\n"
    "                      obligatoire dans un dossier déjà signé\n"
    "  --days N            durée de validité des signatures, en jours (par défaut : 30)\n"
    "  -h, --help          affiche cette aide\n";

const char serverHelp[] =
    "Utilisation : sylvaran-publish server --server DOSSIER VERSION\n"
    "\n"
    "Écrit server.txt : la version que fait tourner le serveur de jeu. Elle doit être\n"
    "publiée (listée dans versions.txt).\n"
    "\n"
    "Options :\n"
    "  --server DOSSIER    le dossier du serveur\n"
    "  --key FICHIER       signe avec cette clé (par défaut : SYLVARAN_SIGNING_KEY) ;\n"
    "                      obligatoire dans un dossier déjà signé\n"
    "  --days N            durée de validité des signatures, en jours (par défaut : 30)\n"
    "  -h, --help          affiche cette aide\n";

const char launcherHelp[] =
    "Utilisation : sylvaran-publish launcher --server DOSSIER FICHIER.exe\n"
    "\n"
    "Publie l'exécutable du lanceur : il est copié en sylvaran-launcher.exe, puis son\n"
    "empreinte SHA-256 est écrite dans launcher.txt. Les lanceurs installés se mettent\n"
    "à jour à leur prochain démarrage. Le fichier doit faire moins de 64 Mio.\n"
    "Signée, la signature de launcher.txt porte la version du fichier (sa ressource de\n"
    "version) : les lanceurs installés refusent une version plus ancienne que la leur ;\n"
    "le fichier doit avoir été compilé avec la clé publique de la clé de signature.\n"
    "\n"
    "Options :\n"
    "  --server DOSSIER    le dossier du serveur, créé s'il n'existe pas\n"
    "  --key FICHIER       signe avec cette clé (par défaut : SYLVARAN_SIGNING_KEY) ;\n"
    "                      obligatoire dans un dossier déjà signé\n"
    "  --days N            durée de validité des signatures, en jours (par défaut : 30)\n"
    "  -h, --help          affiche cette aide\n";

const char verifyHelp[] =
    "Utilisation : sylvaran-publish verify --server DOSSIER\n"
    "\n"
    "Vérifie le dossier serveur comme le lanceur le lirait : versions.txt, server.txt,\n"
    "launcher.txt, chaque manifeste et chaque note des versions listées se lisent ;\n"
    "chaque contenu d'un manifeste existe sous files/ avec sa taille et son empreinte ;\n"
    "le lanceur publié a l'empreinte annoncée. Dans un dossier signé, chaque fichier a\n"
    "sa signature (FICHIER.sig), lisible, non expirée, par une clé donnée, et qui\n"
    "correspond au fichier. Écrit une ligne par défaut et sort avec 1 s'il y en a.\n"
    "Ne change rien.\n"
    "\n"
    "Options :\n"
    "  --server DOSSIER       le dossier du serveur\n"
    "  --public-keys CLÉS     les clés publiques admises, séparées par des ;\n"
    "  --key FICHIER          ou la clé privée (par défaut : SYLVARAN_SIGNING_KEY)\n"
    "  -h, --help             affiche cette aide\n";

const char cleanHelp[] =
    "Utilisation : sylvaran-publish clean --server DOSSIER\n"
    "\n"
    "Supprime de files/ les contenus qu'aucun manifeste de versions/ n'utilise, que sa\n"
    "version soit listée ou non. Pour retirer une version, supprimez sa ligne de\n"
    "versions.txt et son manifeste, puis lancez clean. Si un manifeste est illisible,\n"
    "rien n'est supprimé.\n"
    "\n"
    "Options :\n"
    "  --server DOSSIER    le dossier du serveur\n"
    "  -h, --help          affiche cette aide\n";

const char keyHelp[] =
    "Utilisation : sylvaran-publish key new --out FICHIER\n"
    "\n"
    "Crée une clé de signature ECDSA P-256 : la clé privée est écrite dans FICHIER\n"
    "(PEM, lisible par vous seul, jamais par-dessus un fichier existant) et la clé\n"
    "publique est écrite sur la sortie, en une ligne hexadécimale, à donner au\n"
    "lanceur (réglage SYLVARAN_PUBLIC_KEYS de sa compilation). Gardez la clé privée\n"
    "hors ligne : qui la détient peut faire installer n'importe quoi aux joueurs.\n"
    "\n"
    "Options :\n"
    "  --out FICHIER       le fichier de la clé privée\n"
    "  -h, --help          affiche cette aide\n";

const char signHelp[] =
    "Utilisation : sylvaran-publish sign --server DOSSIER --key FICHIER [--days N]\n"
    "\n"
    "Signe à nouveau chaque fichier signable du dossier serveur (versions.txt,\n"
    "server.txt, launcher.txt, les manifestes et les notes des versions listées) avec\n"
    "un nouveau numéro de séquence et une nouvelle date d'expiration. À lancer par une\n"
    "tâche planifiée, bien avant l'expiration. Refuse, sans rien changer, un fichier\n"
    "qui ne correspond plus à sa signature par cette même clé : il a été modifié\n"
    "depuis.\n"
    "\n"
    "Options :\n"
    "  --server DOSSIER    le dossier du serveur\n"
    "  --key FICHIER       la clé privée (par défaut : SYLVARAN_SIGNING_KEY)\n"
    "  --days N            durée de validité des signatures, en jours (par défaut : 30)\n"
    "  -h, --help          affiche cette aide\n";

struct Command {
    const char* help;
    std::set<std::string> options;  // each takes a value
    std::size_t operands;           // how many arguments besides the options
};

const std::map<std::string, Command> commands = {
    {"version", {versionHelp, {"server", "version", "date", "notes", "number", "key", "days"}, 1}},
    {"server", {serverHelp, {"server", "key", "days"}, 1}},
    {"launcher", {launcherHelp, {"server", "key", "days"}, 1}},
    {"verify", {verifyHelp, {"server", "public-keys", "key"}, 0}},
    {"key", {keyHelp, {"out"}, 1}},
    {"sign", {signHelp, {"server", "key", "days"}, 0}},
    {"clean", {cleanHelp, {"server"}, 0}},
};

int usage(const std::string& command, const std::string& sentence) {
    std::cerr << "sylvaran-publish : " << sentence << "\n« sylvaran-publish "
              << (command.empty() ? "" : command + " ") << "--help » décrit "
              << (command.empty() ? "les commandes" : "la commande") << "." << std::endl;
    return 2;
}

int run(const std::vector<std::string>& args) {
    if (args.empty()) return usage("", "il manque la commande");
    if (args[0] == "--help" || args[0] == "-h") {
        std::cout << generalHelp;
        return 0;
    }
    const auto found = commands.find(args[0]);
    if (found == commands.end()) return usage("", "commande inconnue « " + args[0] + " »");
    const std::string& name = found->first;
    const Command& command = found->second;

    std::map<std::string, std::string> values;
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            operands.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "--help" || a == "-h") {
            std::cout << command.help;
            return 0;
        } else {
            const std::size_t equals = a.find('=');
            const std::string option = a.substr(2, equals == std::string::npos ? equals : equals - 2);
            if (a.compare(0, 2, "--") != 0 || command.options.count(option) == 0)
                return usage(name, "option inconnue « " + a + " »");
            std::string value;
            if (equals != std::string::npos)
                value = a.substr(equals + 1);
            else if (i + 1 < args.size())
                value = args[++i];
            else
                return usage(name, "il manque la valeur de --" + option);
            if (value.empty()) return usage(name, "la valeur de --" + option + " est vide");
            if (!values.emplace(option, value).second)
                return usage(name, "--" + option + " est donnée deux fois");
        }
    }
    if (name == "key") {
        if (operands.size() != 1 || operands[0] != "new")
            return usage(name, "la seule action est « key new »");
        if (values.count("out") == 0) return usage(name, "il manque --out FICHIER");
        return publish::newKey(fs::u8path(values["out"]));
    }
    if (values.count("server") == 0) return usage(name, "il manque --server DOSSIER");
    if (name == "version" && values.count("version") == 0)
        return usage(name, "il manque --version VERSION");
    if (operands.size() != command.operands)
        return usage(name, command.operands == 0
                               ? "cette commande ne prend pas d'argument « " + operands[0] + " »"
                               : operands.empty() ? "il manque un argument"
                                                  : "un seul argument est attendu");

    const fs::path server = fs::u8path(values["server"]);
    if (name == "version") {
        publish::VersionOptions o;
        o.server = server;
        o.version = values["version"];
        o.date = values["date"];
        if (values.count("notes")) o.notes = fs::u8path(values["notes"]);
        o.number = values["number"];
        o.build = fs::u8path(operands[0]);
        o.key = values["key"];
        o.days = values["days"];
        return publish::publishVersion(o);
    }
    if (name == "server")
        return publish::setServerVersion(server, operands[0], values["key"], values["days"]);
    if (name == "launcher")
        return publish::publishLauncher(server, fs::u8path(operands[0]), values["key"],
                                        values["days"]);
    if (name == "verify") return publish::verifyServer(server, values["public-keys"], values["key"]);
    if (name == "sign") return publish::signServer(server, values["key"], values["days"]);
    return publish::cleanServer(server);
}

}  // namespace

#ifdef _WIN32

// Arguments come as UTF-16 from the system and become UTF-8 here, the form
// every path and message of the publisher uses; the console shows UTF-8.
int main() {
    SetConsoleOutputCP(CP_UTF8);
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return usage("", "impossible de lire la ligne de commande");
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(n > 0 ? n : 1, '\0');
        if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &arg[0], n, nullptr, nullptr);
        arg.resize(arg.size() - 1);
        args.push_back(arg);
    }
    LocalFree(wide);
    return run(args);
}

#else

int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }

#endif
