// The host commands of the simulated host: esxcli, esxcfg-module, vmkload_mod, ls, echo,
// reboot and clear, each answered from the description with the columns a real host
// prints, and grep as the only filter a pipeline may use.
#include "sim/sim_commands.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <regex>
#include <span>
#include <vector>

namespace sim {

namespace {

using Arguments = std::vector<std::string>;
using CommandHandler = CommandResult (*)(SimSession&, const Arguments&);

// Out and ErrorOut tokens both carry the text ">", so the kind and not the text tells the two
// redirections apart.
enum class TokenKind { Word, Pipe, Out, Append, ErrorOut, Ampersand };

struct Token {
    TokenKind Kind;
    std::string Text;
};

constexpr int ExitFailure = 1;
constexpr int ExitLsMissing = 2;
// Grep keeps this apart from ExitFailure, which it answers when no line matched, so a caller can
// tell an unusable pattern from an empty result.
constexpr int ExitGrepError = 2;

CommandResult Answer(int Status, std::string Output = {}) { return CommandResult{Status, std::move(Output)}; }

// Splits a command line into words and operators; quotes group, and are removed.
std::vector<Token> Lex(std::string_view Line)
{
    // A backslash has no special meaning here and stays in the word, so a pattern such as a\.b
    // reaches Grep with its backslash.
    std::vector<Token> tokens;
    std::string word;
    // Kept apart from word.empty() so that a quoted empty string still yields a word: "" sets
    // inWord without adding a character.
    bool inWord = false;
    auto endWord = [&] {
        if (inWord) {
            tokens.push_back({TokenKind::Word, word});
            word.clear();
            inWord = false;
        }
    };
    for (size_t at = 0; at < Line.size(); at++) {
        const char character = Line[at];
        if (character == '"' || character == '\'') {
            // Quoted text joins whatever touches it: a"b c"d becomes the single word ab cd. A
            // quote left open takes the rest of the line.
            const size_t close = Line.find(character, at + 1);
            const size_t end = close == std::string_view::npos ? Line.size() : close;
            word.append(Line.substr(at + 1, end - at - 1));
            inWord = true;
            // This is the closing quote, which the loop's own step then passes. With an open quote
            // it is the line's size, which ends the loop.
            at = end;
        } else if (character == ' ' || character == '\t') {
            endWord();
        } else if (character == '|') {
            endWord();
            tokens.push_back({TokenKind::Pipe, "|"});
        } else if (character == '&') {
            endWord();
            tokens.push_back({TokenKind::Ampersand, "&"});
        } else if (character == '>') {
            // A 2 names the error stream only when it is a whole word touching the '>'. In "echo 2
            // >f" the space has already ended the word, and in "a2>f" the word is a2, so both
            // redirect standard output.
            const bool errorStream = inWord && word == "2";
            if (errorStream) {
                // The 2 belongs to the operator; left in place, endWord would hand it to the
                // command as an argument.
                word.clear();
                inWord = false;
            }
            endWord();
            if (at + 1 < Line.size() && Line[at + 1] == '>') {
                tokens.push_back({TokenKind::Append, ">>"});
                at++;
            } else {
                tokens.push_back({errorStream ? TokenKind::ErrorOut : TokenKind::Out, ">"});
            }
        } else {
            word.push_back(character);
            inWord = true;
        }
    }
    // The last word has no separator after it, so it must be pushed here.
    endWord();
    return tokens;
}

// One stage of a pipeline: its words and where its standard output goes.
struct Stage {
    Arguments Words;
    std::string OutputPath;  // empty: to the pipe (or the caller)
    bool AppendOutput = false;
};

// Groups the tokens into pipeline stages. It returns false for a redirection without a target, for
// an '&' that doesn't follow a redirection, and for a stage without words, as in "ls |".
// RunHostCommand relies on the last rule when it reads Words[0].
bool ParseStages(const std::vector<Token>& Tokens, std::vector<Stage>* Stages)
{
    // Starting with one empty stage means that a blank command line is refused by the check at the
    // end and needs no case of its own.
    Stages->assign(1, Stage{});
    for (size_t at = 0; at < Tokens.size(); at++) {
        const Token& token = Tokens[at];
        Stage& stage = Stages->back();
        switch (token.Kind) {
        case TokenKind::Word:
            stage.Words.push_back(token.Text);
            break;
        case TokenKind::Pipe:
            Stages->push_back(Stage{});
            break;
        case TokenKind::Out:
        case TokenKind::Append:
        case TokenKind::ErrorOut: {
            size_t target = at + 1;
            // This takes the form 2>&1, which arrives as ErrorOut, Ampersand and the word 1; the
            // word after the '&' is then the target.
            if (target < Tokens.size() && Tokens[target].Kind == TokenKind::Ampersand) {
                target++;
            }
            if (target >= Tokens.size() || Tokens[target].Kind != TokenKind::Word) {
                return false;
            }
            // A redirected error stream is parsed and then dropped, since a Stage keeps a path for
            // standard output only. When standard output is redirected more than once, the last
            // path wins.
            if (token.Kind != TokenKind::ErrorOut) {
                stage.OutputPath = Tokens[target].Text;
                stage.AppendOutput = token.Kind == TokenKind::Append;
            }
            // Skips the target, which would otherwise be read as one more argument of the command.
            at = target;
            break;
        }
        case TokenKind::Ampersand:
            return false;  // no background jobs on this host
        }
    }
    for (const Stage& stage : *Stages) {
        if (stage.Words.empty()) {
            return false;
        }
    }
    return true;
}

// One line of a table: each cell but the last left-aligned in its column and followed by
// the two spaces that part columns, the last as it is. Written in place: the NIC list is
// asked for a few times per adapter, each time whole.
void PutRow(std::string& Text, std::span<const size_t> Widths, std::initializer_list<std::string_view> Cells)
{
    // Widths holds one entry fewer than there are cells, so the last cell gets no padding. A cell
    // wider than its column pushes the rest of its row to the right and is not cut: in a column of
    // 6, "Name" takes 8 characters and a cell of 7 takes 9.
    auto span = [&](size_t Column, std::string_view Cell) {
        return Column < Widths.size() ? std::max(Cell.size(), Widths[Column]) + 2 : Cell.size();
    };
    size_t length = 1;  // the line's end
    size_t column = 0;
    for (const std::string_view cell : Cells) {
        length += span(column++, cell);
    }
    const size_t start = Text.size();
    // This may move Text's storage, so no cell may be a view into Text. Views of temporaries are
    // fine, as they live until the call ends.
    Text.resize(start + length, ' ');  // the padding
    char* at = Text.data() + start;
    column = 0;
    for (const std::string_view cell : Cells) {
        std::memcpy(at, cell.data(), cell.size());
        at += span(column++, cell);
    }
    *at = '\n';
}

// A function that esxcli lists: it has a vmnic name and its driver runs.
bool IsListedNic(const SimHost& Host, const SimFunction& Function)
{
    // NicList makes the same test with the driver's answer kept between functions, so a change
    // here must be made there too, or NicSwitch would accept other names than the list shows.
    return !Function.Vmnic.empty() && !Function.Driver.empty() && Host.DriverRunning(Function.Driver);
}

// What a row of the NIC list shows of a function, as the list was last made: a host's list is
// asked for once for each function a run brings up, and making it is the larger part of each
// answer, so an unchanged host gets the text it got before.
struct NicListEntry {
    // NicList fills this struct by position, so the order of the fields matters: two strings
    // swapped here would still compile and land in the wrong fields.
    std::string Vmnic, Driver, Mac, Description;
    uint16_t Segment = 0;
    uint8_t Bus = 0, Device = 0, Function = 0;
    bool Running = false, AdminUp = false, LinkUp = false;

    bool Shows(const SimFunction& F, bool DriverRunning) const
    {
        // Whatever a row is made from must be compared here. A value that MakeNicList prints but
        // this leaves out could change while the old text is still answered. The flags and numbers
        // come first, so that many differences show before a string is compared.
        return Running == DriverRunning && AdminUp == F.AdminUp && LinkUp == F.LinkUp && Segment == F.Segment &&
               Bus == F.Bus && Device == F.Device && Function == F.Function && Vmnic == F.Vmnic && Driver == F.Driver &&
               Mac == F.Mac && Description == F.Description;
    }
};

struct NicListText {
    // Functions that are not listed have an entry as well, which keeps the indexes equal to those
    // of Host.Functions and lets a function that becomes listed be noticed.
    std::vector<NicListEntry> Entries;  // one for each of the host's functions
    std::string Text;
};

// Running: for each of the host's functions, whether it is listed (IsListedNic).
std::string MakeNicList(const SimHost& Host, std::span<const uint8_t> Running)
{
    static constexpr size_t widths[] = {6, 12, 10, 12, 11, 6, 6, 17, 4};
    std::string text;
    // A guess of 256 bytes a row, with two more rows for the headings; a longer text just grows.
    text.reserve(256 * (Host.Functions.size() + 2));
    PutRow(text, widths,
           {"Name", "PCI Device", "Driver", "Admin Status", "Link Status", "Speed", "Duplex", "MAC Address", "MTU",
            "Description"});
    PutRow(text, widths,
           {"------", "------------", "----------", "------------", "-----------", "------", "------",
            "-----------------", "----", "-----------"});
    // The name esxcli shows is looked up again only when the driver differs from the row before.
    // The first listed row always looks it up, because a listed function's driver is never empty.
    std::string_view driver;
    std::string name;
    for (size_t index = 0; index < Host.Functions.size(); index++) {
        const SimFunction& function = Host.Functions[index];
        if (Running[index] == 0) {
            continue;  // as IsListedNic tells
        }
        if (function.Driver != driver) {
            driver = function.Driver;
            name = EsxcliDriverName(driver);
        }
        // The link counts as up only when the function is also administratively up. With AdminUp
        // false and LinkUp true the row reads Down, Down, 0 and Half.
        const bool up = function.AdminUp && function.LinkUp;
        PutRow(text, widths,
               {function.Vmnic, function.Address(), name, function.AdminUp ? "Up" : "Down",
                up ? "Up" : "Down", up ? "100000" : "0", up ? "Full" : "Half", function.Mac, "1500",
                function.Description});
    }
    return text;
}

CommandResult NicList(SimSession& Session)
{
    // The text depends on nothing but the entries compared here, so a list kept from another
    // session is as good as one made now.
    thread_local NicListText last;
    const std::vector<SimFunction>& functions = Session.Host.Functions;
    std::vector<uint8_t> running(functions.size());
    // A different number of functions settles the matter at once, and it also guards the
    // comparison in the loop: once same is false, last.Entries is no longer indexed, so a shorter
    // kept list is not read past its end.
    bool same = last.Entries.size() == functions.size();
    // The functions of one driver come together: what the host tells of it is asked once a run.
    std::string_view driver;
    bool driverRunning = false;
    for (size_t index = 0; index < functions.size(); index++) {
        const SimFunction& function = functions[index];
        if (function.Vmnic.empty() || function.Driver.empty()) {
            running[index] = 0;
        } else {
            // Functions of one driver that don't stand together only cost another question to the
            // host; the result is the same.
            if (function.Driver != driver) {
                driver = function.Driver;
                driverRunning = Session.Host.DriverRunning(driver);
            }
            running[index] = driverRunning ? 1 : 0;
        }
        same = same && last.Entries[index].Shows(function, running[index] != 0);
    }
    // The text and the entries must be replaced together, since the next call takes matching
    // entries as proof that the text still holds.
    if (!same) {
        last.Text = MakeNicList(Session.Host, running);
        last.Entries.resize(functions.size());
        for (size_t index = 0; index < functions.size(); index++) {
            const SimFunction& function = functions[index];
            last.Entries[index] = NicListEntry{function.Vmnic, function.Driver, function.Mac, function.Description,
                                               function.Segment, function.Bus, function.Device, function.Function,
                                               running[index] != 0, function.AdminUp, function.LinkUp};
        }
    }
    return Answer(0, last.Text);
}

// The checks run from the command's form to the NIC's name, and the host is touched only after
// both pass.
CommandResult NicSwitch(SimSession& Session, const Arguments& Words, bool Up)
{
    // esxcli network nic up|down -n NAME
    if (Words.size() != 6 || Words[4] != "-n") {
        return Answer(ExitFailure, "Error: Missing required parameter -n|--nic-name\n");
    }
    SimFunction* function = Session.Host.FindFunctionByVmnic(Words[5]);
    // A function whose driver is not running is reported as not found, in line with its absence
    // from the NIC list.
    if (function == nullptr || !IsListedNic(Session.Host, *function)) {
        return Answer(ExitFailure, "Unable to find NIC " + Words[5] + "\n");
    }
    // Setting the state it already has succeeds without marking the host as changed.
    if (function->AdminUp != Up) {
        function->AdminUp = Up;
        Session.HostChanged = true;
    }
    return Answer(0);
}

CommandResult VibList(SimSession& Session)
{
    static constexpr size_t widths[] = {30, 40, 6, 16};
    std::string text;
    PutRow(text, widths, {"Name", "Version", "Vendor", "Acceptance Level", "Install Date"});
    PutRow(text, widths,
           {std::string(30, '-'), std::string(40, '-'), "------", "----------------", "------------"});
    // A driver appears here once it is installed, whether or not it runs.
    for (const auto& [name, driver] : Session.Host.Drivers) {
        if (driver.Installed) {
            PutRow(text, widths, {name, driver.Version, "KRV", "Certified", "2024-05-14"});
        }
    }
    if (Session.Host.Jx.Loaded) {
        PutRow(text, widths, {JxModuleName, Session.Host.Jx.Version, "KRV", "Community", "2024-05-14"});
    }
    return Answer(0, text);
}

CommandResult Esxcli(SimSession& Session, const Arguments& Words)
{
    // The same status RunHostCommand gives for a name it doesn't know, so a host without esxcli
    // looks as if the command didn't exist.
    if (!Session.Host.EsxcliPresent) {
        return Answer(ExitCommandNotFound);
    }
    // Fewer than four words leave the path empty, which matches none of the commands below and
    // ends in the unknown-command error.
    const std::string path = Words.size() >= 4 ? Words[1] + " " + Words[2] + " " + Words[3] : "";
    if (path == "network nic list" && Words.size() == 4) {
        return NicList(Session);
    }
    // The number of words is not checked here, because NicSwitch answers a missing -n with its own
    // message.
    if (path == "network nic up") {
        return NicSwitch(Session, Words, true);
    }
    if (path == "network nic down") {
        return NicSwitch(Session, Words, false);
    }
    if (path == "software vib list" && Words.size() == 4) {
        return VibList(Session);
    }
    return Answer(ExitFailure, "Error: Unknown command or namespace\n");
}

// Loaded kernel modules: running drivers and the Jx module when loaded.
std::vector<std::string> LoadedModules(const SimHost& Host)
{
    std::vector<std::string> modules;
    for (const auto& [name, driver] : Host.Drivers) {
        if (driver.Installed && driver.Present) {
            modules.push_back(name);
        }
    }
    if (Host.Jx.Loaded) {
        modules.push_back(JxModuleName);
    }
    return modules;
}

CommandResult ModuleList(SimSession& Session)
{
    static constexpr size_t widths[] = {22, 4};
    std::string text;
    PutRow(text, widths, {"Name", "Used", "Size (kb)"});
    for (const std::string& module : LoadedModules(Session.Host)) {
        const bool jx = module == JxModuleName;
        // The Jx module shows its live counter, the same one that makes VmkloadMod refuse to
        // unload it; a driver shows a fixed 1.
        const int used = jx ? Session.Host.Jx.ReferenceCounter : 1;
        PutRow(text, widths, {module, std::to_string(used), jx ? "64" : "512"});
    }
    return Answer(0, text);
}

const SimDriver* RunningDriver(const SimHost& Host, std::string_view Name)
{
    return Host.DriverRunning(Name) ? Host.FindDriver(Name) : nullptr;
}

CommandResult ModuleInformation(SimSession& Session, const std::string& Name)
{
    std::string version;
    // Drivers are looked up before the Jx module. Either is found only while running or loaded:
    // being installed is not enough.
    if (const SimDriver* driver = RunningDriver(Session.Host, Name)) {
        version = driver->Version;
    } else if (Name == JxModuleName && Session.Host.Jx.Loaded) {
        version = Session.Host.Jx.Version;
    } else {
        return Answer(ExitFailure, "esxcfg-module: Unable to find module " + Name + "\n");
    }
    std::string text = "esxcfg-module module information\n";
    text += " input file: /usr/lib/vmkmod/" + Name + "\n";
    text += " License: ThirdParty:Korva\n";
    text += " Version: Version " + version + " (build 0, interface 9.2)\n";
    text += " Name-space: \n";
    text += " Required name-spaces:\n";
    text += " Parameters:\n";
    return Answer(0, text);
}

CommandResult EsxcfgModule(SimSession& Session, const Arguments& Words)
{
    if (Words.size() == 3 && Words[1] == "-i") {
        return ModuleInformation(Session, Words[2]);
    }
    if (Words.size() == 2 && Words[1] == "-l") {
        return ModuleList(Session);
    }
    return Answer(ExitFailure, "Usage: esxcfg-module [-i|-l] [module]\n");
}

bool IsJxModuleFile(const SimSession& Session, const std::string& Path)
{
    // Path and Installed are checked before the session's directory is touched, so other paths
    // cost no file access. After that the file itself must exist there and be a regular file.
    if (Path != JxModulePath || !Session.Host.Jx.Installed) {
        return false;
    }
    const std::optional<std::string> file = HostRelativePath(Path);
    struct stat status {};
    return file && StatInHostDirectory(Session.Directory, *file, &status) == 0 && S_ISREG(status.st_mode);
}

CommandResult VmkloadMod(SimSession& Session, const Arguments& Words)
{
    SimJx& jx = Session.Host.Jx;
    if (Words.size() == 2 && Words[1] == "-l") {
        return ModuleList(Session);
    }
    if (Words.size() == 3 && Words[1] == "-u") {
        const std::string& name = Words[2];
        if (name == JxModuleName && jx.Loaded) {
            // Nothing is changed while the counter is above zero; the module stays loaded and the
            // caller gets the busy error.
            if (jx.ReferenceCounter > 0) {
                return Answer(ExitFailure, "vmkload_mod: Can not remove module " + name + ": module is busy\n");
            }
            jx.Loaded = false;
            Session.HostChanged = true;
            Session.Count("jx.unload");
            return Answer(0, "Module " + name + " successfully unloaded\n");
        }
        // A running driver can't be unloaded on this host and is answered as busy, while any other
        // name is answered as not found.
        if (RunningDriver(Session.Host, name) != nullptr) {
            return Answer(ExitFailure, "vmkload_mod: Can not remove module " + name + ": module is busy\n");
        }
        return Answer(ExitFailure, "vmkload_mod: Can not remove module " + name + ": not found\n");
    }
    // A word starting with '-' is no module file, so an unknown option falls through to the usage
    // text.
    if (Words.size() == 2 && !Words[1].empty() && Words[1][0] != '-') {
        // The file is checked before the loaded state, so a second load whose file has gone
        // reports the missing file and not the loaded module.
        if (!IsJxModuleFile(Session, Words[1])) {
            return Answer(ExitFailure, "vmkload_mod: Can not load module " + Words[1] + ": No such file\n");
        }
        if (jx.Loaded) {
            return Answer(ExitFailure,
                          std::string("vmkload_mod: Can not load module ") + JxModuleName + ": already loaded\n");
        }
        jx.Loaded = true;
        Session.HostChanged = true;
        Session.Count("jx.load");
        return Answer(0, std::string("Module ") + JxModuleName + " loaded successfully\n");
    }
    return Answer(ExitFailure, "Usage: vmkload_mod [-l | -u module | module-file]\n");
}

// ls of host paths; a '*' or '?' may stand in the last component.
CommandResult List(SimSession& Session, const Arguments& Words)
{
    std::vector<std::string> found;
    bool missing = false;
    for (size_t index = 1; index < Words.size(); index++) {
        const std::string& pattern = Words[index];
        // Options are skipped and change nothing: the output is one path a line with or without
        // them.
        if (!pattern.empty() && pattern[0] == '-') {
            continue;
        }
        const size_t slash = pattern.rfind('/');
        // "/etc/a*" splits into the folder /etc and the leaf a*. A name without a slash is looked
        // for in the root. A folder given by name matches as an entry of its parent, so its own
        // path is printed and not its contents.
        const std::string folder = slash == std::string::npos || slash == 0 ? "/" : pattern.substr(0, slash);
        const std::string leaf = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
        const std::optional<std::string> directory = HostRelativePath(folder);
        std::vector<std::string> names;
        std::vector<std::string> matches;
        if (directory && !leaf.empty() && ListInHostDirectory(Session.Directory, *directory, &names) == 0) {
            for (const std::string& name : names) {
                // Names holding ".tmp." are never shown, even when asked for exactly. FNM_PERIOD
                // keeps a leading '*' or '?' from matching a name that starts with a dot.
                if (name.find(".tmp.") == std::string::npos &&
                    ::fnmatch(leaf.c_str(), name.c_str(), FNM_PATHNAME | FNM_PERIOD) == 0) {
                    matches.push_back(folder + "/" + name);
                }
            }
        }
        // Sorting is done within each argument, so the output follows the order of the arguments.
        std::sort(matches.begin(), matches.end());
        // One argument without a match is enough for the missing status, but the matches of the
        // others are still printed.
        missing = missing || matches.empty();
        found.insert(found.end(), matches.begin(), matches.end());
    }
    std::string text;
    for (const std::string& path : found) {
        text += path + "\n";
    }
    return Answer(missing ? ExitLsMissing : 0, text);
}

CommandResult Echo(SimSession& Session, const Arguments& Words)
{
    std::string text;
    for (size_t index = 1; index < Words.size(); index++) {
        text += index > 1 ? " " : "";
        // Only a word that is exactly $0 gives the shell's name; in a$0 it stays as written.
        text += Words[index] == "$0" ? Session.Host.Shell : Words[index];
    }
    return Answer(0, text + "\n");
}

CommandResult Nothing(SimSession&, const Arguments&) { return Answer(0); }

struct CommandEntry {
    const char* Name;
    CommandHandler Handler;
};

// These serve the first stage of a pipeline only. grep is not among them because it needs the
// output of the stage before, which a CommandHandler is not given.
constexpr CommandEntry Commands[] = {
    {"esxcli", Esxcli}, {"esxcfg-module", EsxcfgModule}, {"vmkload_mod", VmkloadMod}, {"ls", List},
    {"echo", Echo},     {"reboot", Nothing},             {"clear", Nothing},
};

// Whether Line holds Pattern, each '.' of it standing for any one character.
bool HoldsWithWildcards(std::string_view Line, std::string_view Pattern)
{
    // A match can start only where the pattern's first fixed character stands.
    const size_t anchor = Pattern.find_first_not_of('.');
    // A pattern of dots alone only asks for enough characters: "..." matches a line of three or
    // more. The empty pattern matches every line.
    if (anchor == std::string_view::npos) {
        return Pattern.size() <= Line.size();
    }
    // The search begins at anchor so that start can't fall below zero, and the length test keeps
    // the comparison inside the line. For "..a.c" the anchor is 2: in "xxabc" the 'a' is found at
    // 2, start is 0, and 0 + 5 fits the line's 5 characters. When one candidate is too near the
    // end, so is each later one, and the loop may stop.
    for (size_t found = Line.find(Pattern[anchor], anchor);
         found != std::string_view::npos && found - anchor + Pattern.size() <= Line.size();
         found = Line.find(Pattern[anchor], found + 1)) {
        const size_t start = found - anchor;
        size_t at = 0;
        while (at < Pattern.size() && (Pattern[at] == '.' || Pattern[at] == Line[start + at])) {
            at++;
        }
        if (at == Pattern.size()) {
            return true;
        }
    }
    return false;
}

// The longest stretch of Pattern without a '.' in it.
std::string_view LongestFixedRun(std::string_view Pattern)
{
    // The result is a view into Pattern, which must outlive it. "0000:3b:00.0" gives "0000:3b:00";
    // of two runs of equal length the first is kept.
    std::string_view longest;
    for (size_t start = 0; start < Pattern.size();) {
        const size_t end = std::min(Pattern.find('.', start), Pattern.size());
        if (end - start > longest.size()) {
            longest = Pattern.substr(start, end - start);
        }
        start = end + 1;
    }
    return longest;
}

// grep PATTERN (basic regular expression, as grep reads it) over the input lines. The
// patterns the OS layer writes (names and locations) are searched for directly; others go
// through the regular-expression engine.
CommandResult Grep(const Arguments& Words, const std::string& Input)
{
    // The pattern is the only argument taken: options and file names end in the error status.
    if (Words.size() != 2) {
        return Answer(ExitGrepError);
    }
    const std::string& pattern = Words[1];
    // The dot is not in this set because HoldsWithWildcards handles it. Characters such as '+',
    // '?', '|' and '(' are ordinary in a basic expression, so they leave a pattern plain too.
    const bool plain = pattern.find_first_of("[]\\*^$") == std::string::npos;
    std::regex expression;
    try {
        if (!plain) {
            expression = std::regex(pattern, std::regex::basic);
        }
    } catch (const std::regex_error&) {
        return Answer(ExitGrepError);
    }
    std::string text;
    const std::string_view input(Input);
    // A plain pattern matches only lines that hold its longest run of fixed characters:
    // the lines before the next such run are passed over in one search.
    const std::string_view fixed = plain ? LongestFixedRun(pattern) : std::string_view{};
    for (size_t start = 0; start < input.size();) {
        // With no fixed run, for a regular expression or a pattern of dots, the loop goes through
        // the input line by line.
        if (!fixed.empty()) {
            const void* found =
                memmem(input.data() + start, input.size() - start, fixed.data(), fixed.size());
            // No line from here on holds the run, so none can match.
            if (found == nullptr) {
                break;
            }
            const size_t at = static_cast<size_t>(static_cast<const char*>(found) - input.data());
            // Goes back to the start of the line that holds the run. In "ab\ncd\n", with \n as one
            // character, a search for d finds 4 and the newline at 2, so start becomes 3. It never
            // moves back past the current start, since that follows a newline or is 0.
            const size_t newline = input.rfind('\n', at);
            start = newline == std::string_view::npos ? 0 : newline + 1;
        }
        size_t end = input.find('\n', start);
        end = end == std::string_view::npos ? input.size() : end;
        const std::string_view line = input.substr(start, end - start);
        bool match = false;
        try {
            // The run found above is necessary but not sufficient: the characters around the dots
            // still have to fit.
            match = plain ? HoldsWithWildcards(line, pattern) : std::regex_search(line.begin(), line.end(), expression);
        } catch (const std::regex_error&) {
            return Answer(ExitGrepError);  // an expression too complex to run
        }
        if (match) {
            text.append(line).append("\n");
        }
        start = end + 1;
    }
    // An empty text means that nothing matched, because even a matching empty line adds its
    // newline.
    return Answer(text.empty() ? ExitFailure : 0, text);
}

// Standard output written to a host file: only the log folder takes writes.
void WriteOutputFile(SimSession& Session, const Stage& Stage, const std::string& Output)
{
    if (Stage.OutputPath == "/dev/null") {
        return;
    }
    const std::optional<std::string> path = HostRelativePath(Stage.OutputPath);
    // Output for any other place is dropped silently, and the command's status stays as it was.
    if (!path || Stage.OutputPath.rfind("/var/log/", 0) != 0) {
        return;
    }
    const int flags = O_WRONLY | O_CREAT | (Stage.AppendOutput ? O_APPEND : O_TRUNC);
    const int descriptor = OpenInHostDirectory(Session.Directory, *path, flags);
    if (descriptor >= 0) {
        WriteAll(descriptor, Output);  // as a shell does, a failed write goes unreported
        ::close(descriptor);
    }
}

}  // namespace

CommandResult RunHostCommand(SimSession& Session, std::string_view CommandLine)
{
    std::vector<Stage> stages;
    // The whole line is parsed before anything runs, so a mistake in a later stage keeps the first
    // command from changing the host.
    if (!ParseStages(Lex(CommandLine), &stages)) {
        return Answer(ExitFailure);
    }
    CommandResult result;
    for (size_t index = 0; index < stages.size(); index++) {
        const Stage& stage = stages[index];
        if (index == 0) {
            // Stands unless an entry's name matches below.
            result = Answer(ExitCommandNotFound);
            for (const CommandEntry& entry : Commands) {
                if (stage.Words[0] == entry.Name) {
                    result = entry.Handler(Session, stage.Words);
                }
            }
        } else if (stage.Words[0] == "grep") {
            // The status is replaced together with the output, so a pipeline ends with the status
            // of its last stage: a failed command followed by a grep that matches gives 0.
            result = Grep(stage.Words, result.Output);
        } else {
            result = Answer(ExitCommandNotFound);
        }
        if (!stage.OutputPath.empty()) {
            WriteOutputFile(Session, stage, result.Output);
            // Redirected output doesn't also go on: the next stage reads empty input, or the
            // caller gets no text. The status is kept.
            result.Output.clear();
        }
    }
    return result;
}

}  // namespace sim
