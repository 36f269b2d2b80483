/*
 * Command-line option parsing. Each registration method stores the default in the caller's
 * variable and records a Flag whose set closure writes parsed values straight into that variable.
 * Parse walks the arguments through ParseOne, one option at a time, and keeps the unconsumed tail
 * as args(). Defaults renders the listing from the same alphabetical map. A process-wide observer
 * short-circuits Parse so the option set can be read without parsing, and every error goes through
 * Failf, which prints the message and the usage before returning it.
 */
#include "platform/flags.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "platform/quote.h"

namespace zul::platform {

const Error& FlagHelp() {
  // Built once and returned by reference, so every caller gets the same error object.
  static const Error e = errors::New("flag: help requested");
  return e;
}

Result<bool> ParseBool(const std::string& text) {
  static const char* const kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static const char* const kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (const char* t : kTrue) {
    if (text == t) return true;
  }
  for (const char* f : kFalse) {
    if (text == f) return false;
  }
  return Fail(fmt::format("strconv.ParseBool: parsing {}: invalid syntax", quote(text)));
}

namespace {

// A function-local static, so the observer is constructed on first use whatever the order of
// static initialisation.
FlagSet::Observer& observer() {
  static FlagSet::Observer o;
  return o;
}

}  // namespace

void FlagSet::SetObserver(Observer o) { observer() = std::move(o); }

std::vector<FlagSet::Option> FlagSet::Options() const {
  std::vector<Option> options;
  for (const auto& [name, flag] : flags_) {
    options.push_back(Option{name, flag.type_name, flag.def, flag.help, flag.is_bool});
  }
  return options;
}

FlagSet::FlagSet(std::string usage_line, std::ostream& output)
    : usage_line_(std::move(usage_line)), output_(output) {}

void FlagSet::String(const std::string& name, std::string* target, std::string def, std::string help) {
  *target = def;
  // String options are the only ones registered with quote_default set, so only their default
  // appears quoted in Defaults.
  flags_[name] = Flag{std::move(help), "string", def, false, true, [target](const std::string& v) -> Status {
                        *target = v;
                        return {};
                      }};
}

void FlagSet::Bool(const std::string& name, bool* target, bool def, std::string help) {
  *target = def;
  // is_bool is what makes ParseOne set the flag to "true" without consuming the next argument; the
  // empty type name keeps the listing to the bare name.
  flags_[name] = Flag{std::move(help), "", def ? "true" : "false", true, false,
                      [target](const std::string& v) -> Status {
                        auto b = ParseBool(v);
                        if (!b) return Fail("parse error");
                        *target = *b;
                        return {};
                      }};
}

void FlagSet::Int(const std::string& name, int64_t* target, int64_t def, std::string help) {
  *target = def;
  flags_[name] = Flag{std::move(help), "int", std::to_string(def), false, false,
                      [target](const std::string& v) -> Status {
                        int64_t n = 0;
                        std::string_view s = v;
                        // from_chars refuses a leading '+', so it is stripped first: "+42" parses
                        // as 42, while a lone "+" leaves s empty and fails below.
                        if (!s.empty() && s[0] == '+') s.remove_prefix(1);
                        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
                        if (ec == std::errc::result_out_of_range) return Fail("value out of range");
                        // Text after the digits ("12x") or no digits at all is a parse error; the
                        // target keeps its previous value.
                        if (ec != std::errc() || p != s.data() + s.size() || s.empty()) {
                          return Fail("parse error");
                        }
                        *target = n;
                        return {};
                      }};
}

void FlagSet::StringList(const std::string& name, std::vector<std::string>* target, std::string help) {
  // There is no default: the list is emptied at registration, and each occurrence appends, so "-I
  // a -I b" yields {a, b}.
  target->clear();
  flags_[name] = Flag{std::move(help), "value", "", false, false, [target](const std::string& v) -> Status {
                        target->push_back(v);
                        return {};
                      }};
}

bool FlagSet::IsSet(const std::string& name) const {
  return std::find(seen_.begin(), seen_.end(), name) != seen_.end();
}

Status FlagSet::Failf(const std::string& message) {
  output_ << message << "\n";
  PrintUsage();
  return Fail(message);
}

Status FlagSet::Parse(const std::vector<std::string>& args) {
  // Returns the help error without touching args_, rest_ or seen_, so args() and IsSet still
  // answer from any earlier Parse.
  if (observer()) {
    observer()(*this);
    return Fail(FlagHelp());
  }
  // The copy gives ParseOne stable indexes, and rest_ is sliced from it once the loop stops.
  args_ = args;
  rest_.clear();
  seen_.clear();
  size_t i = 0;
  bool done = false;
  while (!done && i < args_.size()) {
    ZUL_RETURN_IF_ERROR(ParseOne(&i, &done));
  }
  // i now points at the first unconsumed argument: the first non-option, or the argument after
  // "--" (the "--" itself is not kept).
  rest_.assign(args_.begin() + static_cast<std::ptrdiff_t>(i), args_.end());
  return {};
}

// Parses the option at args_[*i], advancing *i past what it consumed; sets
// *done at the first non-option or after "--".
Status FlagSet::ParseOne(size_t* i, bool* done) {
  const std::string& s = args_[*i];
  // A lone "-" or any word not starting with '-' ends the options and stays among the remaining
  // arguments.
  if (s.size() < 2 || s[0] != '-') {
    *done = true;
    return {};
  }
  size_t dashes = 1;
  if (s[1] == '-') {
    dashes = 2;
    if (s.size() == 2) {
      ++*i;
      *done = true;
      return {};
    }
  }
  std::string name = s.substr(dashes);
  // "---x", "-=x" and "--=x" are syntax errors rather than unknown names.
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    return Failf("bad flag syntax: " + s);
  }
  ++*i;
  bool has_value = false;
  std::string value;
  // The search starts at 1 because a leading '=' was already refused. For example, "--out=a=b"
  // gives name "out" and value "a=b".
  if (const size_t eq = name.find('=', 1); eq != std::string::npos) {
    value = name.substr(eq + 1);
    name.resize(eq);
    has_value = true;
  }
  auto it = flags_.find(name);
  if (it == flags_.end()) {
    // help and h are built in only when not registered; a registered -h is parsed like any other
    // option.
    if (name == "help" || name == "h") {
      PrintUsage();
      return Fail(FlagHelp());
    }
    return Failf("flag provided but not defined: -" + name);
  }
  Flag& flag = it->second;
  // A bare flag is set to "true", and its "true" always parses; any other value has to come in the
  // "-v=false" form.
  if (flag.is_bool) {
    if (has_value) {
      if (auto st = flag.set(value); !st) {
        return Failf(fmt::format("invalid boolean value {} for -{}: {}", quote(value), name, st.error().message()));
      }
    } else {
      (void)flag.set("true");
    }
  } else {
    // Without '=', a value option takes the next argument even if it starts with '-', so "-o -x"
    // sets o to "-x".
    if (!has_value && *i < args_.size()) {
      value = args_[*i];
      ++*i;
      has_value = true;
    }
    if (!has_value) return Failf("flag needs an argument: -" + name);
    if (auto st = flag.set(value); !st) {
      return Failf(fmt::format("invalid value {} for flag -{}: {}", quote(value), name, st.error().message()));
    }
  }
  // Recorded once per occurrence; IsSet only looks for one.
  seen_.push_back(name);
  return {};
}

std::string FlagSet::Defaults() const {
  std::string out;
  for (const auto& [name, flag] : flags_) {
    std::string line = "  -" + name;
    if (!flag.type_name.empty()) line += " " + flag.type_name;
    // A one-letter name with no type ("  -v", four characters) keeps its help on the same line
    // after a tab; anything longer puts the help on the next line, indented.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    std::string help = flag.help;
    // Each embedded newline is replaced by the six-character "\n    \t", so p steps past what was
    // inserted before searching again.
    for (size_t p = 0; (p = help.find('\n', p)) != std::string::npos; p += 6) {
      help.replace(p, 1, "\n    \t");
    }
    line += help;
    // Defaults equal to "", "false" or "0" count as zero values and are not listed.
    const bool zero = flag.def.empty() || flag.def == "false" || flag.def == "0";
    if (!zero) {
      line += flag.quote_default ? fmt::format(" (default {})", quote(flag.def))
                                 : fmt::format(" (default {})", flag.def);
    }
    out += line + "\n";
  }
  return out;
}

void FlagSet::PrintUsage() const {
  output_ << usage_line_ << "\n" << Defaults();
}

}  // namespace zul::platform
