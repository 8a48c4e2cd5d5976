/*
 * Turns the words after the program name into a CommandLine. getopt_long walks them with the long
 * table and the short string, and Apply checks each recognised option's value into Options,
 * refusing bad numbers, encodings and IPv4 addresses. Help or version ends the scan at once: words
 * after it are not checked, though an error in an earlier word is still reported. After the scan,
 * an option that sets the device is refused beside --replay, and any word left over is an error.
 * Each error text names the option in its long form.
 */
#include "tools/zorvel-sim/Options.h"

#include <arpa/inet.h>
#include <getopt.h>

#include <charconv>
#include <utility>

#include "tools/zorvel-sim/Replay.h"

namespace zorvel {
namespace {

// Options without a short form get keys above the character range.
enum Key : int {
  // Short keys are their own letters, so getopt_long returns the same value for -p and --port, and
  // one case in Apply serves both.
  kPort = 'p',
  kBind = 'b',
  kEncoding = 'e',
  kMaxUsers = 'u',
  kSilent = 's',
  kHelp = 'h',
  kVersion = 'V',
  // Starting at 256 keeps these keys clear of every character getopt_long can return, including
  // '?' and ':'.
  kPortFile = 256,
  kPassword,
  kGreeting,
  kEcho,
  kClose,
  kAnswerDelay,
  kIdleLimit,
  kOnce,
  kTrace,
  kBackground,
  kReplay,
};

// The all-zero entry at the end marks the end of the table for getopt_long; OptionName and IsKey
// skip it by testing o.name.
const option kLongOptions[] = {
    {"port", required_argument, nullptr, kPort},
    {"port-file", required_argument, nullptr, kPortFile},
    {"bind", required_argument, nullptr, kBind},
    {"password", required_argument, nullptr, kPassword},
    {"encoding", required_argument, nullptr, kEncoding},
    {"max-users", required_argument, nullptr, kMaxUsers},
    {"greeting", required_argument, nullptr, kGreeting},
    {"silent", no_argument, nullptr, kSilent},
    {"echo", no_argument, nullptr, kEcho},
    {"close", no_argument, nullptr, kClose},
    {"answer-delay", required_argument, nullptr, kAnswerDelay},
    {"idle-limit", required_argument, nullptr, kIdleLimit},
    {"once", no_argument, nullptr, kOnce},
    {"trace", required_argument, nullptr, kTrace},
    {"background", no_argument, nullptr, kBackground},
    {"replay", required_argument, nullptr, kReplay},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};
// The leading ':' makes a missing value come back as ':' rather than '?'.
constexpr char kShortOptions[] = ":p:b:e:u:shV";

// Every key has a long entry, so the "-" form only names a letter outside the table; for example
// OptionName('p') gives "--port", so "-p" with no value is reported as "option --port needs a
// value".
std::string OptionName(int key) {
  for (const option& o : kLongOptions)
    if (o.name && o.val == key) return std::string("--") + o.name;
  return std::string("-") + static_cast<char>(key);
}

// True for a value that belongs to one of the long options; an unknown short letter or 0 gives
// false.
bool IsKey(int key) {
  for (const option& o : kLongOptions)
    if (o.name && o.val == key) return true;
  return false;
}

// What getopt_long refused: a known option given a value it does not take,
// or a word it does not know (named as typed, without any value).
std::string Refused(int key, const char* word) {
  // For a long no_argument option given "=value", optopt is that option's key, so "--silent=1"
  // gives "option --silent takes no value".
  if (IsKey(key)) return "option " + OptionName(key) + " takes no value";
  // A nonzero optopt that is not a key is an unknown short letter: "-x" gives "unknown option -x".
  if (key != 0) return std::string("unknown option -") + static_cast<char>(key);
  // optopt 0 is an unknown long word; it is named only up to '=', so "--colour=red" gives "unknown
  // option --colour".
  std::string typed = word;
  return "unknown option " + typed.substr(0, typed.find('='));
}

// The whole text must be a base-10 int within [min, max]: "80x" fails on the end check, "" and
// "+80" fail in from_chars, and "99999999999" fails as out of range.
bool ToInt(const std::string& text, int min, int max, int& out) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max)
    return false;
  // `out` is written only on success, so a refused value leaves the default in place.
  out = value;
  return true;
}

// On a bad value the text names the range, e.g. "bad value for --port: '70000' (a whole number
// from 0 to 65535)".
bool SetNumber(int key, const std::string& value, int min, int max, int& out, std::string& error) {
  if (ToInt(value, min, max, out)) return true;
  error = "bad value for " + OptionName(key) + ": '" + value + "' (a whole number from " +
          std::to_string(min) + " to " + std::to_string(max) + ")";
  return false;
}

// Only these exact lower-case names match; "SJIS" or "shift_jis" is refused.
bool SetEncoding(const std::string& value, Encoding& out, std::string& error) {
  static constexpr std::pair<const char*, Encoding> kNames[] = {
      {"sjis", Encoding::ShiftJis}, {"euc", Encoding::EucJp}, {"jis", Encoding::Jis}};
  for (const auto& [name, encoding] : kNames) {
    if (value == name) {
      out = encoding;
      return true;
    }
  }
  error = "bad value for --encoding: '" + value + "' (sjis, euc or jis)";
  return false;
}

// inet_pton accepts only dotted-decimal IPv4 for AF_INET; the text is stored as given, and the
// parsed address is not kept.
bool SetAddress(const std::string& value, std::string& out, std::string& error) {
  in_addr address{};
  if (::inet_pton(AF_INET, value.c_str(), &address) != 1) {
    error = "bad value for --bind: '" + value + "' (an IPv4 address such as 127.0.0.1)";
    return false;
  }
  out = value;
  return true;
}

// Applies one recognised option; false with `error` set when its value is bad.
bool Apply(int key, const std::string& value, Options& o, std::string& error) {
  // Ranges: the port may be 0 (any free port), max-users starts at 1, and the delay and idle limit
  // may be 0. Flag options ignore `value`, which is "" for them.
  switch (key) {
    case kPort:
      return SetNumber(key, value, 0, 65535, o.port, error);
    case kMaxUsers:
      return SetNumber(key, value, 1, 1000000, o.maxUsers, error);
    case kAnswerDelay:
      return SetNumber(key, value, 0, 1000000, o.answerDelayMs, error);
    case kIdleLimit:
      return SetNumber(key, value, 0, 1000000, o.idleLimitS, error);
    case kEncoding:
      return SetEncoding(value, o.encoding, error);
    case kBind:
      return SetAddress(value, o.bindAddress, error);
    case kPortFile:
      o.portFile = value;
      return true;
    case kPassword:
      o.password = value;
      return true;
    case kGreeting:
      o.greeting = value;
      return true;
    case kSilent:
      o.silent = true;
      return true;
    case kEcho:
      o.echo = true;
      return true;
    case kClose:
      o.closeAfterAnswer = true;
      return true;
    case kOnce:
      o.once = true;
      return true;
    case kTrace:
      o.traceFile = value;
      return true;
    case kBackground:
      o.background = true;
      return true;
    case kReplay:
      o.replayFile = value;
      return true;
  }
  return true;
}

}  // namespace

// The defaults named here repeat the initialisers in Options, so changing one means changing the
// other.
std::string UsageText() {
  return "usage: zorvel-sim [OPTION]...\n"
         "A simulated ZORVEL device on a TCP port, for demonstrations and tests of vardex.\n"
         "\n"
         "  -p, --port=N           TCP port (default 2323; 0: any free port)\n"
         "      --port-file=FILE   write the port there once listening\n"
         "      --background       return once listening, printing the process id\n"
         "  -b, --bind=ADDRESS     IPv4 address to listen on (default 127.0.0.1)\n"
         "      --password=TEXT    the device password (default \"password\")\n"
         "  -e, --encoding=E       sjis, euc or jis: how Japanese answers are sent\n"
         "  -u, --max-users=N      concurrent sessions (default 1); more get\n"
         "                         \"503 Too many users.\"\n"
         "      --greeting=TEXT    text sent on connect (default: banner and \">\")\n"
         "  -s, --silent           send no greeting and no prompt\n"
         "      --echo             echo the command as a terminal would\n"
         "      --close            close the connection after the answer\n"
         "      --answer-delay=MS  send each answer MS milliseconds after its command\n"
         "      --idle-limit=S     close a session that sends nothing for S seconds\n"
         "                         while it is owed nothing (default 60; 0: never)\n"
         "      --once             exit after the first session\n"
         "      --trace=FILE       append what goes over the wire to FILE, the\n"
         "                         password hidden (the format of VARDEX_TRACE)\n"
         "      --replay=FILE      play the device of the run a vardex trace\n"
         "                         (VARDEX_TRACE) recorded, for each connection\n"
         "  -h, --help             show this text and exit\n"
         "  -V, --version          show the version and exit\n"
         "\n"
         "Commands: *PASSWORD#POR<n>, *PASSWORD#STS, *PASSWORD#VER\n"
         "Exit status: 0 when stopped (SIGINT, SIGTERM, or --once), 1 when it cannot\n"
         "serve (the port is taken, say), 2 on a usage error.\n";
}

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string& error) {
  // getopt_long wants a mutable argv; it reorders the pointers, not the words.
  std::vector<std::string> words{"zorvel-sim"};
  // A program name goes first because getopt_long starts its scan at argv[1].
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers stay valid because `words` is not resized after this point.
  for (std::string& w : words) argv.push_back(w.data());
  // getopt_long expects argv to end in a null pointer; argc below does not count it.
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  CommandLine line;
  // With glibc, 0 rather than 1 also resets its internal scan state, so a second call parses from
  // the start.
  optind = 0;  // a fresh scan on every call
  opterr = 0;  // errors are reported by the caller, with our own texts

  std::string setsTheDevice;  // an option --replay refuses, when one came
  for (int key;
       (key = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr)) != -1;) {
    // Help or version ends the scan with Serve replaced; options already applied stay in
    // line.options.
    if (key == kHelp || key == kVersion) {
      line.request = key == kHelp ? Request::Help : Request::Version;
      return line;
    }
    // The leading ':' in kShortOptions makes a missing value return ':' for both short and long
    // options, with optopt holding the key.
    if (key == ':') {
      error = "option " + OptionName(optopt) + " needs a value";
      return std::nullopt;
    }
    // argv[optind - 1] is the word getopt_long has just refused, used to name an unknown long
    // option.
    if (key == '?') {
      error = Refused(optopt, argv[optind - 1]);
      return std::nullopt;
    }
    // optarg is null for options that take no value, so "" is passed instead.
    if (!Apply(key, optarg ? optarg : "", line.options, error)) return std::nullopt;
    // Only the most recent device-setting option is kept. The check waits until the scan ends, so
    // "--password x --replay t" is refused as well as "--replay t --password x".
    if (replay::SetsTheDevice(OptionName(key))) setsTheDevice = OptionName(key);
  }
  if (!line.options.replayFile.empty() && !setsTheDevice.empty()) {
    error =
        "option " + setsTheDevice + " cannot be given with --replay (the trace sets the device)";
    return std::nullopt;
  }
  // By default GNU getopt_long moves words that are not options after the options, so anything
  // from optind on is a stray word; "zorvel-sim foo -p 1" leaves "foo" there.
  if (optind < argc) {
    error = "unexpected argument '" + std::string(argv[optind]) + "'";
    return std::nullopt;
  }
  return line;
}

}  // namespace zorvel
