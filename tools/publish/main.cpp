// sylvaran-publish: writes and checks the files of an update server folder.
// Reads its arguments, prints the help of each command and runs it.

#include <chrono>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include "tools/publish/commands.h"
#include "tools/publish/listing.h"
#include "tools/publish/report.h"
#include "tools/publish/progress.h"
#include "tools/publish/sign.h"
#include "tools/publish/signer.h"
#include "tools/publish/verify.h"
#include "update/numbers.h"

namespace fs = std::filesystem;

namespace {

// Option lines that several commands share.
const std::string dryRunLine = "  --dry-run           montre ce qui changerait, sans rien changer\n";
// In these option lines the description starts after 22 characters, and a continued line is
// indented by as many spaces. A new line must keep that for the help to line up.
const std::string jsonLine = "  --json              écrit le résultat en JSON sur la sortie standard\n";
// The 60 is only text: --wait replaces `waitSeconds` of the write options when it is given, so the
// value that member starts with is what really applies and must agree with this line.
const std::string waitLine = "  --wait SECONDES     attente au plus du verrou (par défaut : 60)\n";
// Kept out of `writingLines` because server, unpublish and clean do not take --progress; the
// commands that do add it to their help themselves.
const std::string progressLine =
    "  --progress SECONDES hors terminal, une ligne d'avancement par intervalle\n";
const std::string helpLine = "  -h, --help          affiche cette aide\n";
const std::string daysLine =
    "  --days N            durée de validité des signatures, en jours (par défaut : 30)\n";
// These strings are built at start-up in the order they are written. A string made from another
// must stand below it, so `daysLine` comes first, then this one, `writingLines`, the help texts
// and last the command table.
const std::string signingLines =
    "  --key FICHIER       signe avec cette clé (par défaut : SYLVARAN_SIGNING_KEY) ;\n"
    "                      obligatoire dans un dossier déjà signé\n" + daysLine;
// What every command that writes a tree takes.
const std::string writingLines = signingLines + dryRunLine + jsonLine + waitLine;

// The exit codes told here come from several places: usage() gives 2, a printed help gives 0, and
// the rest is what the function of each command returns, passed on unchanged by run().
const std::string generalHelp =
    "Utilisation : sylvaran-publish COMMANDE [OPTIONS]\n"
    "\n"
    "Écrit et vérifie les fichiers d'un serveur de mises à jour de Sylvaran.\n"
    "\n"
    "Commandes qui écrivent :\n"
    "  version    publie une version du jeu à partir d'un dossier de build\n"
    "  server     fixe la version du serveur de jeu (server.txt)\n"
    "  launcher   publie l'exécutable du lanceur (sylvaran-launcher.exe et launcher.txt)\n"
    "  unpublish  retire une version de versions.txt\n"
    "  clean      supprime les contenus qu'aucun manifeste n'utilise plus\n"
    "Commandes qui lisent :\n"
    "  list       les versions publiées, leur taille, le serveur de jeu et le lanceur\n"
    "  diff       ce qu'un joueur télécharge pour passer d'une version à une autre\n"
    "  verify     vérifie un dossier serveur comme le lanceur le lirait\n"
    "Signature :\n"
    "  key new    crée une clé de signature\n"
    "  sign       signe à nouveau les fichiers d'un dossier serveur\n"
    "\n"
    "« sylvaran-publish COMMANDE --help » décrit une commande.\n"
    "Sortie : 0 en cas de succès, 1 en cas d'échec ou de défaut, 2 pour une commande mal écrite\n"
    "(une option inconnue ou une valeur d'option fausse, comme --days 0), 3 quand verify ne\n"
    "trouve aucun défaut mais des signatures qui expirent bientôt (--warn-days).\n"
    "\n"
    "Les commandes qui écrivent prennent le verrou du dossier serveur\n"
    "(.sylvaran-publish/lock) : une seconde commande attend que la première ait fini\n"
    "(--wait secondes, 60 par défaut), puis abandonne sans rien changer. Chacune\n"
    "supprime d'abord les fichiers temporaires qu'une commande interrompue a laissés.\n"
    "Avec --dry-run elle montre ce qu'elle changerait et ne change rien ; avec --json\n"
    "elle écrit sur la sortie standard un objet JSON de ce qu'elle a fait (ou trouvé).\n"
    "Hors d'un terminal, version, launcher et verify écrivent une ligne d'avancement\n"
    "toutes les 5 secondes (--progress SECONDES, 0 pour aucune).\n";

// The literals are joined by the compiler into one, to which the shared std::string lines are then
// added. The first thing after a "+" must therefore stay a std::string, since two literals cannot
// be added. The option lines have to follow the sets of the command table, which alone decide what
// is accepted.
const std::string versionHelp =
    "Utilisation : sylvaran-publish version --server DOSSIER --version VERSION\n"
    "                [--date AAAA-MM-JJ] [--notes NOTES.md] [--number N] [--check]\n"
    "                [--allow-no-game] [--key FICHIER] [--days N] [--dry-run] [--json]\n"
    "                DOSSIER_DE_BUILD\n"
    "\n"
    "Publie une version du jeu. Tous les fichiers du dossier de build, sous-dossiers\n"
    "compris, sont hachés en SHA-256 ; chaque contenu est rangé une seule fois sous\n"
    "files/EMPREINTE, puis sont écrits le manifeste versions/VERSION.txt, les notes\n"
    "versions/VERSION.md et la ligne de la version dans versions.txt, dans cet ordre,\n"
    "chacun sur le disque avant le fichier qui le nomme.\n"
    "Une version déjà publiée est remplacée et sa ligne mise à jour ; sa date, son\n"
    "numéro et ses notes restent ceux déjà publiés pour chaque option omise.\n"
    "Un contenu déjà rangé sous files/ est relu et réécrit s'il n'a pas la bonne\n"
    "taille ou, modifié après le manifeste qui l'utilise (ou avec --check), s'il n'a\n"
    "plus la bonne empreinte.\n"
    "\n"
    "Sont refusés, sans rien changer au dossier serveur, et tous signalés en une\n"
    "fois : un chemin que le lanceur refuserait (au plus 200 caractères : lettres\n"
    "ASCII, chiffres, espace, - . _ et /), un nom de périphérique (CON, NUL...),\n"
    "installed.txt à la racine (fichier ou dossier), deux chemins qui ne diffèrent que\n"
    "par la casse (Data et data/x compris), un lien symbolique, un fichier spécial.\n"
    "Le dossier de build lui-même peut être un lien vers un dossier.\n"
    "\n"
    "Les notes s'affichent en lignes simples : une ligne qui commence par « - » ou\n"
    "« • » est un élément de liste, toute autre ligne un titre. Le Markdown (#, **,\n"
    "_texte_, [texte](adresse), « * », « 1. ») s'afficherait tel quel : il est signalé.\n"
    "\n"
    "Options :\n"
    "  --server DOSSIER    le dossier du serveur, créé s'il n'existe pas\n"
    "  --version VERSION   trois nombres de 1 à 4 chiffres séparés par des points, sans\n"
    "                      zéro en tête (1.4.12, pas 01.4.12)\n"
    "  --date AAAA-MM-JJ   la date de sortie (par défaut : celle déjà publiée, sinon\n"
    "                      aujourd'hui)\n"
    "  --notes NOTES.md    les notes de version, en UTF-8, moins de 1 Mio (par défaut :\n"
    "                      celles déjà publiées restent)\n"
    "  --number N          le numéro du manifeste, de 0 à 999999999 (par défaut : celui\n"
    "                      déjà publié, sinon 0)\n"
    "  --check             relit chaque contenu déjà rangé que le build utilise\n"
    "  --allow-no-game     publie un build sans sylva.exe à sa racine\n"
    + writingLines
    + progressLine
    + helpLine;

const std::string serverHelp =
    "Utilisation : sylvaran-publish server --server DOSSIER [--key FICHIER] [--days N]\n"
    "                [--dry-run] [--json] VERSION\n"
    "\n"
    "Écrit server.txt : la version que fait tourner le serveur de jeu. Elle doit être\n"
    "publiée (listée dans versions.txt) et écrite sans zéro en tête.\n"
    "\n"
    "Options :\n"
    "  --server DOSSIER    le dossier du serveur\n"
    + writingLines
    + helpLine;

const std::string launcherHelp =
    "Utilisation : sylvaran-publish launcher --server DOSSIER [--key FICHIER] [--days N]\n"
    "                [--dry-run] [--json] FICHIER.exe\n"
    "\n"
    "Publie l'exécutable du lanceur : il est copié en sylvaran-launcher.exe, puis son\n"
    "empreinte SHA-256 est écrite dans launcher.txt. Les lanceurs installés se mettent\n"
    "à jour à leur prochain démarrage. Le fichier doit faire moins de 64 Mio et avoir\n"
    "une ressource de version plus récente que celle du lanceur déjà publié (le même\n"
    "fichier peut être publié à nouveau) : sinon les lanceurs installés le refuseraient.\n"
    "Signée, la signature de launcher.txt porte cette version ; le fichier doit avoir\n"
    "été compilé avec la clé publique de la clé de signature. Signez-le (Authenticode)\n"
    "avant de le publier : launcher.txt porte l'empreinte du fichier publié.\n"
    "\n"
    "Options :\n"
    "  --server DOSSIER    le dossier du serveur, créé s'il n'existe pas\n"
    + writingLines
    + progressLine
    + helpLine;

const std::string unpublishHelp =
    "Utilisation : sylvaran-publish unpublish --server DOSSIER [--key FICHIER] [--days N]\n"
    "                [--dry-run] [--json] VERSION\n"
    "\n"
    "Retire une version de versions.txt : les lanceurs ne la proposent plus. La version\n"
    "du serveur de jeu ne peut pas être retirée. Son manifeste, ses notes et ses\n"
    "contenus restent : clean les supprime quand elle est retirée depuis --keep-days\n"
    "jours (un lanceur derrière un cache peut encore les demander d'ici là).\n"
    "\n"
    "Options :\n"
    "  --server DOSSIER    le dossier du serveur\n"
    + writingLines
    + helpLine;

// Has its own --dry-run line, as it speaks of deleting, and no signing lines: the table gives
// clean neither --key nor --days.
const std::string cleanHelp =
    "Utilisation : sylvaran-publish clean --server DOSSIER [--keep-days N] [--dry-run] [--json]\n"
    "\n"
    "Supprime de files/ les contenus qu'aucun manifeste de versions/ n'utilise, que sa\n"
    "version soit listée ou non, sauf ceux qu'un manifeste listé utilisait il y a moins\n"
    "de N jours : un lanceur derrière un cache peut encore avoir un manifeste qui les\n"
    "nomme. Le publieur note quand chaque contenu a cessé d'être utilisé\n"
    "(.sylvaran-publish/unused.txt). Le manifeste et les notes d'une version retirée\n"
    "par unpublish depuis N jours sont supprimés avec ses contenus. Si versions.txt ou\n"
    "un manifeste est illisible, rien n'est supprimé.\n"
    "\n"
    "Options :\n"
    "  --server DOSSIER    le dossier du serveur\n"
    "  --keep-days N       garde ce qui servait il y a moins de N jours (par défaut : 7)\n"
    "  --dry-run           montre ce qui serait supprimé, sans rien supprimer\n"
    + jsonLine
    + waitLine
    + helpLine;

// The default of 7 days repeats the start value of `warnDays` in Settings; changing one means
// changing the other.
const std::string verifyHelp =
    "Utilisation : sylvaran-publish verify --server DOSSIER [--public-keys CLÉS]\n"
    "                [--key FICHIER] [--warn-days N] [--json]\n"
    "\n"
    "Vérifie le dossier serveur comme le lanceur le lirait et selon les règles de la\n"
    "commande version : versions.txt, server.txt, launcher.txt, chaque manifeste et\n"
    "chaque note des versions listées se lisent ; versions et dates s'écrivent comme\n"
    "version les écrit ; chaque chemin d'un manifeste peut s'écrire sous Windows ;\n"
    "chaque contenu d'un manifeste existe sous files/ avec sa taille et son empreinte ;\n"
    "le lanceur publié a l'empreinte annoncée et une ressource de version. Dans un\n"
    "dossier signé, chaque fichier a sa signature (FICHIER.sig), lisible, non expirée,\n"
    "par une clé donnée, et qui correspond au fichier. Écrit une ligne par défaut et\n"
    "sort avec 1 s'il y en a ; sinon écrit le bilan, la version du lanceur et la date\n"
    "d'expiration de chaque signature, et sort avec 3 si une signature expire dans\n"
    "moins de --warn-days jours (chacune signalée sur la sortie d'erreur), 0 sinon.\n"
    "Avec --json, chaque défaut est un objet {\"kind\", \"path\", \"message\"}.\n"
    "Ne change rien.\n"
    "\n"
    "Options :\n"
    "  --server DOSSIER    le dossier du serveur\n"
    "  --public-keys CLÉS  les clés publiques admises, séparées par des ;\n"
    "  --key FICHIER       ou la clé privée (par défaut : SYLVARAN_SIGNING_KEY)\n"
    "  --warn-days N       signale les signatures qui expirent dans moins de N jours\n"
    "                      (par défaut : 7 ; 0 pour aucune)\n"
    + jsonLine
    + progressLine
    + helpLine;

const std::string listHelp =
    "Utilisation : sylvaran-publish list --server DOSSIER [--json]\n"
    "\n"
    "Les versions publiées, de la plus récente à la plus ancienne, avec leur date, leur\n"
    "nombre de fichiers et leur taille, puis la version du serveur de jeu, la version\n"
    "et l'empreinte du lanceur publié, et la date d'expiration de chaque signature.\n"
    "Ne change rien.\n"
    "\n"
    "Options :\n"
    "  --server DOSSIER    le dossier du serveur\n"
    + jsonLine
    + helpLine;

const std::string diffHelp =
    "Utilisation : sylvaran-publish diff --server DOSSIER [--json] DE VERS\n"
    "\n"
    "Ce qu'un joueur qui a la version DE télécharge pour avoir la version VERS : les\n"
    "octets des fichiers de VERS dont DE n'a pas le contenu, puis les fichiers ajoutés,\n"
    "modifiés et supprimés. Ne change rien.\n"
    "\n"
    "Options :\n"
    "  --server DOSSIER    le dossier du serveur\n"
    + jsonLine
    + helpLine;

const std::string keyHelp =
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

// Does not use `writingLines`, because sign takes no --dry-run: the table would refuse it as an
// unknown option.
const std::string signHelp =
    "Utilisation : sylvaran-publish sign --server DOSSIER --key FICHIER [--days N] [--json]\n"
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
    + daysLine
    + jsonLine
    + waitLine
    + helpLine;

// What the parser accepts for one command. Option names are kept without their leading "--". A
// name found in neither set is refused, so an option that is only described in the help cannot be
// used.
struct Command {
    std::string help;
    std::set<std::string> options;  // each takes a value
    std::set<std::string> flags;    // each stands alone
    std::size_t operands;           // how many arguments besides the options
};

// Each row gives help, options, flags and operand count, in the order of the struct's members. A
// new command needs a row here and a branch in runCommand(), whose last line runs verify for
// whatever name no branch took. The row of key counts one operand, but run() checks that itself.
const std::map<std::string, Command> commands = {
    {"version",
     {versionHelp,
      {"server", "version", "date", "notes", "number", "key", "days", "wait", "progress"},
      {"check", "allow-no-game", "dry-run", "json"},
      1}},
    {"server", {serverHelp, {"server", "key", "days", "wait"}, {"dry-run", "json"}, 1}},
    {"launcher",
     {launcherHelp, {"server", "key", "days", "wait", "progress"}, {"dry-run", "json"}, 1}},
    {"unpublish", {unpublishHelp, {"server", "key", "days", "wait"}, {"dry-run", "json"}, 1}},
    {"clean", {cleanHelp, {"server", "keep-days", "wait"}, {"dry-run", "json"}, 0}},
    {"verify",
     {verifyHelp, {"server", "public-keys", "key", "progress", "warn-days"}, {"json"}, 0}},
    {"list", {listHelp, {"server"}, {"json"}, 0}},
    {"diff", {diffHelp, {"server"}, {"json"}, 2}},
    {"key", {keyHelp, {"out"}, {}, 1}},
    {"sign", {signHelp, {"server", "key", "days", "wait"}, {"json"}, 0}},
};

// Reports a badly written command on stderr, as text even with --json, and returns 2 so that
// callers can write "return usage(...)". An empty `command` means that none was recognised: the
// hint then names the general help, otherwise the help of that command.
int usage(const std::string& command, const std::string& sentence) {
    std::cerr << "sylvaran-publish : " << sentence << "\n« sylvaran-publish "
              << (command.empty() ? "" : command + " ") << "--help » décrit "
              << (command.empty() ? "les commandes" : "la commande") << "." << std::endl;
    return 2;
}

// A whole number of at most 9 digits.
bool wholeNumber(const std::string& text, unsigned& value) {
    // Nine digits give at most 999999999, which fits a 32-bit unsigned, so the cast below loses
    // nothing. `value` is left as it was on failure, which keeps the default of an option.
    std::uint64_t read = 0;
    if (!update::parseDecimal(text, 9, read)) return false;
    value = static_cast<unsigned>(read);
    return true;
}

// Seconds written as digits, perhaps with up to three decimals (0.5).
bool seconds(const std::string& text, std::chrono::milliseconds& value) {
    // Without a dot, `dot` is npos and substr(0, dot) takes the whole text. The whole part may be
    // at most 86400, a day in seconds.
    const std::size_t dot = text.find('.');
    unsigned whole = 0;
    if (!wholeNumber(text.substr(0, dot), whole) || whole > 86400) return false;
    std::string fraction = dot == std::string::npos ? "0" : text.substr(dot + 1);
    std::uint64_t thousandths = 0;
    // A dot must be followed by one to three digits, so "5." and "0.1234" are refused.
    if (fraction.empty() || fraction.size() > 3) return false;
    // Filling with zeros on the right turns the fraction into thousandths: "1.25" gives 1 and
    // "250", so 1250 ms, and "0.05" gives "050", so 50 ms. Without it, the 5 of "0.5" would count
    // as 5 ms.
    fraction.resize(3, '0');
    if (!update::parseDecimal(fraction, 3, thousandths)) return false;
    value = std::chrono::milliseconds(whole * 1000ull + thousandths);
    return true;
}

// What the command line gives a command.
struct Arguments {
    std::map<std::string, std::string> values;  // by option name, without "--"
    std::set<std::string> flags;
    std::vector<std::string> operands;
};

// Reads the options and operands after the command's name. Gives an exit
// code when the run ends here (its help printed, or a badly written command).
std::optional<int> readArguments(const std::string& name, const Command& command,
                                 const std::vector<std::string>& args, Arguments& out) {
    // After a bare "--" each argument is an operand, which lets a file name begin with "-". The
    // loop starts at 1 because args[0] is the name of the command.
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An empty argument and a lone "-" are operands too, so what follows can rely on at least
        // two characters.
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            out.operands.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "--help" || a == "-h") {
            // Arguments are read from left to right, so a mistake before --help is reported
            // instead of the help, and one after it is never seen.
            std::cout << command.help;
            return 0;
        } else {
            // Both "--days 30" and "--days=30" are read. In the second, `equals` is 6 and
            // substr(2, 4) gives "days"; without "=", npos as the length takes all that remains.
            // For a short form such as "-d=3" the name found means nothing, and the tests on "--"
            // below refuse it.
            const std::size_t equals = a.find('=');
            const std::string option = a.substr(2, equals == std::string::npos ? equals : equals - 2);
            // The two dashes are tested as well as the name, since the name was cut at a fixed
            // place: "-xjson" would otherwise pass for --json.
            if (a.compare(0, 2, "--") == 0 && command.flags.count(option)) {
                if (equals != std::string::npos)
                    return usage(name, "--" + option + " ne prend pas de valeur");
                // insert() tells whether the flag is new, so a repeated flag is an error and not
                // silently ignored.
                if (!out.flags.insert(option).second)
                    return usage(name, "--" + option + " est donnée deux fois");
                continue;
            }
            if (a.compare(0, 2, "--") != 0 || command.options.count(option) == 0)
                return usage(name, "option inconnue « " + a + " »");
            // The value is what follows "=", or else the whole next argument, which ++i then
            // skips. That argument is taken as it is, even when it begins with "-": "--server
            // --help" names a folder called "--help" and prints no help.
            std::string value;
            if (equals != std::string::npos)
                value = a.substr(equals + 1);
            else if (i + 1 < args.size())
                value = args[++i];
            else
                return usage(name, "il manque la valeur de --" + option);
            // Refusing empty values here lets the rest of the program read an empty string as
            // "option not given".
            if (value.empty()) return usage(name, "la valeur de --" + option + " est vide");
            // emplace() does not replace an existing entry, so the first value stays and the
            // second one is reported.
            if (!out.values.emplace(option, value).second)
                return usage(name, "--" + option + " est donnée deux fois");
        }
    }
    return std::nullopt;
}

// The options every command needs and the number of operands.
std::optional<int> checkRequired(const std::string& name, const Command& command,
                                 const Arguments& a) {
    // Runs for every command but key, which run() handles before it. With --server checked here,
    // the code after it can read that value without a test.
    if (a.values.count("server") == 0) return usage(name, "il manque --server DOSSIER");
    if (name == "version" && a.values.count("version") == 0)
        return usage(name, "il manque --version VERSION");
    // The indexes a.operands[0] and a.operands[1] used by runCommand() and versionOptions() rest
    // on this equality; the counts in the table must cover what they read.
    if (a.operands.size() == command.operands) return std::nullopt;
    // The counts differ at this point, so when none is expected there is at least one, and
    // operands[0] exists to be quoted.
    return usage(name, command.operands == 0
                           ? "cette commande ne prend pas d'argument « " + a.operands[0] + " »"
                       : a.operands.size() < command.operands
                           ? std::string(command.operands == 1 ? "il manque un argument"
                                                               : "il manque des arguments")
                       : command.operands == 1 ? "un seul argument est attendu"
                                               : "trop d'arguments");
}

// What the options give the commands, besides their own values.
struct Settings {
    // `keepDays` and `warnDays` hold their defaults until an option replaces them, and the help of
    // clean and verify states the same 7.
    publish::WriteOptions write;
    unsigned keepDays = 7;
    unsigned warnDays = 7;
};

// The options shared by the commands that take them, read into `settings`
// and the report settings. A bad value is a badly written command.
std::optional<int> readSharedOptions(const std::string& name, Arguments& a, Settings& settings) {
    publish::WriteOptions& write = settings.write;
    // Arguments are UTF-8 on both systems' path through this code, and u8path() reads them so.
    // Passing the plain string to a path would use the local code page on Windows and spoil
    // accents.
    write.server = fs::u8path(a.values["server"]);
    write.dryRun = a.flags.count("dry-run") > 0;
    // Reading with [] adds an empty entry when the option was not given. From here on, count() no
    // longer tells whether "key" or "days" was on the command line; only an empty value does.
    write.key = a.values["key"];
    write.days = a.values["days"];
    // Tested with count() first, because an absent option must keep its default while an empty
    // text would be taken for a bad number. The other numeric options below follow the same
    // pattern.
    if (a.values.count("wait") && !wholeNumber(a.values["wait"], write.waitSeconds))
        return usage(name, "--wait attend un nombre de secondes, pas « " + a.values["wait"] + " »");
    std::int64_t days = 0;
    std::string error;
    // Only checks the text: the number read into `days` is dropped, and the commands receive
    // `write.days` as written. The call is made for all commands that get here, so it has to
    // accept the empty text of those without --days.
    if (!publish::parseSigningDays(write.days, days, error)) return usage(name, error);
    if (a.values.count("warn-days") && !wholeNumber(a.values["warn-days"], settings.warnDays))
        return usage(name,
                     "--warn-days attend un nombre de jours, pas « " + a.values["warn-days"] + " »");
    if (a.values.count("keep-days") && !wholeNumber(a.values["keep-days"], settings.keepDays))
        return usage(name,
                     "--keep-days attend un nombre de jours, pas « " + a.values["keep-days"] + " »");
    if (a.values.count("progress")) {
        std::chrono::milliseconds interval;
        if (!seconds(a.values["progress"], interval))
            return usage(name, "--progress attend un nombre de secondes, pas « " +
                                   a.values["progress"] + " »");
        // Set only when the option was given, so the progress code otherwise keeps its own
        // interval.
        publish::setProgressInterval(interval);
    }
    // Comes after the checks above and before any command runs, since the commands ask
    // jsonOutput() while they work, to choose between lines and an object.
    if (a.flags.count("json")) publish::setJsonOutput(name);
    return std::nullopt;
}

// Needs the operand count already checked, as it reads operands[0]. Version, date and number stay
// text here; checkVersionValues() judges them afterwards.
publish::VersionOptions versionOptions(Arguments& a, const publish::WriteOptions& write) {
    publish::VersionOptions o;
    o.write = write;
    o.version = a.values["version"];
    o.date = a.values["date"];
    // The path is set only when --notes was given; otherwise `notes` keeps its initial state. The
    // texts around it need no such test, since empty already means not given.
    if (a.values.count("notes")) o.notes = fs::u8path(a.values["notes"]);
    o.number = a.values["number"];
    o.build = fs::u8path(a.operands[0]);
    o.check = a.flags.count("check") > 0;
    o.allowNoGame = a.flags.count("allow-no-game") > 0;
    return o;
}

// Picks the function by name and returns its exit code as it is. `a` is not const because the
// values are read with [], which may add empty entries.
int runCommand(const std::string& name, Arguments& a, const Settings& settings) {
    const publish::WriteOptions& write = settings.write;
    if (name == "version") {
        // A value of the wrong form is a badly written command.
        const publish::VersionOptions o = versionOptions(a, write);
        // The version read here is not used further: the check is made for its answer, so that a
        // wrong value ends with code 2 and the command's help hint before publishVersion() starts.
        // publishVersion() receives the options as text.
        update::Version version;
        std::string error;
        if (!publish::checkVersionValues(o, version, error)) return usage(name, error);
        return publish::publishVersion(o);
    }
    if (name == "server") return publish::setServerVersion(write, a.operands[0]);
    if (name == "launcher") return publish::publishLauncher(write, fs::u8path(a.operands[0]));
    if (name == "unpublish") return publish::unpublishVersion(write, a.operands[0]);
    if (name == "clean") return publish::cleanServer(write, settings.keepDays);
    if (name == "list") return publish::listServer(write.server);
    if (name == "diff") return publish::diffVersions(write.server, a.operands[0], a.operands[1]);
    if (name == "sign")
        return publish::signServer(write.server, write.key, write.days, write.waitSeconds);
    // What remains is verify, so a command missing from the tests above would land here. Both key
    // values may be empty when the options were left out.
    return publish::verifyServer(write.server, a.values["public-keys"], a.values["key"],
                                 settings.warnDays);
}

// Goes from the general to the particular: general help, the command's name, its arguments, what
// it requires, the shared options, and then the command itself. Each step relies on the one
// before, and a mistake found on the way ends the run before the command starts.
int run(const std::vector<std::string>& args) {
    if (args.empty()) return usage("", "il manque la commande");
    if (args[0] == "--help" || args[0] == "-h") {
        std::cout << generalHelp;
        return 0;
    }
    const auto found = commands.find(args[0]);
    if (found == commands.end()) return usage("", "commande inconnue « " + args[0] + " »");
    // The name comes from the table, which lasts as long as the program, so both references stay
    // valid for the whole run.
    const std::string& name = found->first;
    const Command& command = found->second;
    Arguments a;
    // The test asks whether there is an exit code, not whether it differs from zero: after a
    // printed help the optional holds 0 and still ends the run.
    if (const auto ended = readArguments(name, command, args, a)) return *ended;
    // Handled apart and before checkRequired(), which would demand a --server that key does not
    // take. The operand is compared here because "new" is an action word and not a value.
    if (name == "key") {
        if (a.operands.size() != 1 || a.operands[0] != "new")
            return usage(name, "la seule action est « key new »");
        if (a.values.count("out") == 0) return usage(name, "il manque --out FICHIER");
        return publish::newKey(fs::u8path(a.values["out"]));
    }
    if (const auto ended = checkRequired(name, command, a)) return *ended;
    Settings settings;
    if (const auto ended = readSharedOptions(name, a, settings)) return *ended;
    return runCommand(name, a, settings);
}

}  // namespace

#ifdef _WIN32

// Arguments come as UTF-16 from the system and become UTF-8 here, the form
// every path and message of the publisher uses; the console shows UTF-8.
int main() {
    // Messages are UTF-8 strings, so without this the accents of the French text would come out
    // wrong on a console with another code page.
    SetConsoleOutputCP(CP_UTF8);
    int count = 0;
    // The system's UTF-16 command line is split again here, as the usual char arguments would come
    // in the local code page and could lose characters of a file name.
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return usage("", "impossible de lire la ligne de commande");
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) {
        // The first call only measures. With -1 as the length the text is read up to its
        // terminator, which is counted too: "é" gives 3, two bytes and the final zero.
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        // A failed conversion gives 0. The string then gets one character, so that the resize()
        // below, which drops the terminator, has one to remove and leaves an empty argument
        // instead of wrapping round below zero.
        std::string arg(n > 0 ? n : 1, '\0');
        if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &arg[0], n, nullptr, nullptr);
        arg.resize(arg.size() - 1);
        args.push_back(arg);
    }
    // CommandLineToArgvW returns the array and its strings in a single block, so one LocalFree()
    // releases both; each argument has been copied by now.
    LocalFree(wide);
    return run(args);
}

#else

// The program's name is left out, as in the Windows branch, so args[0] is the command in both. The
// bytes are passed on unconverted and later read as UTF-8.
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }

#endif
