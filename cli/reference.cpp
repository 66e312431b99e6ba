#include "cli/reference.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace cli {

namespace {

const char kDocs[] = "/usr/share/doc/tessera/";

std::vector<const CLI::App*> Subcommands(const CLI::App& app) {
  return app.get_subcommands([](const CLI::App*) { return true; });
}

std::string FullName(const CLI::App& app) {
  std::string name;
  for (const CLI::App* at = &app; at != nullptr; at = at->get_parent()) {
    name = at->get_name() + (name.empty() ? "" : " ") + name;
  }
  return name;
}

// Options the command takes, its program's (-v) included, as its --help
// lists them.
std::vector<const CLI::Option*> OptionsOf(const CLI::App& app) {
  auto options = app.get_options([](const CLI::Option* o) { return o->nonpositional(); });
  for (const CLI::App* parent = app.get_parent(); parent != nullptr;
       parent = parent->get_parent()) {
    for (const CLI::Option* option : parent->get_options([parent](const CLI::Option* o) {
           return o->nonpositional() && o != parent->get_help_ptr() && o->get_name() != "--version";
         })) {
      options.push_back(option);
    }
  }
  return options;
}

std::vector<const CLI::Option*> ArgumentsOf(const CLI::App& app) {
  return app.get_options([](const CLI::Option* o) { return o->get_positional(); });
}

// The placeholder of an option's value ("FILE.ini", "rgb|bgr"); empty for a flag.
std::string Placeholder(const CLI::Option& option) {
  if (option.get_positional()) return option.get_name(true, false);
  if (option.get_expected_max() == 0) return {};
  const std::string type = option.get_type_name();
  return type.substr(0, type.find(':'));
}

// ---------------------------------------------------------------- roff

// Roff text in ASCII: other characters as \[uXXXX], so that the pages
// read alike whatever the reader's encoding.
std::string Escape(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '\\') {
      out += "\\e";
    } else if (byte == '-') {
      out += "\\-";
    } else if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else {
      const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
      unsigned code = byte & (0x7Fu >> length);
      for (std::size_t more = 1; more < length && at + 1 < text.size(); ++more) {
        code = (code << 6) | (static_cast<unsigned char>(text[++at]) & 0x3Fu);
      }
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "\\[u%04X]", code);
      out += escaped;
    }
  }
  return out;
}

// Markdown's `code` in bold; every line safe from being taken as a request.
std::string Text(const std::string& text) {
  std::string out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::string escaped;
    bool bold = false;
    std::size_t from = 0;
    for (std::size_t tick; (tick = line.find('`', from)) != std::string::npos; from = tick + 1) {
      escaped += Escape(line.substr(from, tick - from)) + (bold ? "\\fR" : "\\fB");
      bold = !bold;
    }
    escaped += Escape(line.substr(from));
    if (bold) escaped += "\\fR";
    const std::size_t start = escaped.find_first_not_of(' ');
    if (start == std::string::npos) {
      out += ".PP\n";
      continue;
    }
    escaped.erase(0, start);
    if (escaped[0] == '.' || escaped[0] == '\'') escaped = "\\&" + escaped;
    out += escaped + "\n";
  }
  return out;
}

std::string Verbatim(const std::string& text) {
  std::string out = ".PP\n.RS 4\n.nf\n";
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::string escaped = Escape(line.size() >= 4 ? line.substr(4) : line);
    if (!escaped.empty() && (escaped[0] == '.' || escaped[0] == '\'')) escaped = "\\&" + escaped;
    out += escaped + "\n";
  }
  return out + ".fi\n.RE\n";
}

std::string OptionItem(const CLI::Option& option) {
  std::string names;
  if (option.get_positional()) {
    names = "\\fI" + Escape(option.get_name(true, false)) + "\\fR";
  } else {
    for (const std::string& name : option.get_snames()) {
      names += (names.empty() ? "" : ", ") + std::string("\\fB\\-") + Escape(name) + "\\fR";
    }
    for (const std::string& name : option.get_lnames()) {
      names += (names.empty() ? "" : ", ") + std::string("\\fB\\-\\-") + Escape(name) + "\\fR";
    }
    const std::string value = Placeholder(option);
    if (!value.empty()) {
      names +=
          (option.get_lnames().empty() ? " " : "=") + std::string("\\fI") + Escape(value) + "\\fR";
    }
  }
  return ".TP\n" + names + "\n" + Text(option.get_description());
}

std::string Synopsis(const CLI::App& app) {
  const std::string name = FullName(app);
  const auto* formatter = dynamic_cast<const CLI::Formatter*>(app.get_formatter().get());
  std::string usage = formatter != nullptr ? formatter->make_usage(&app, name) : std::string();
  const std::size_t at = usage.find(name);
  usage = at == std::string::npos ? std::string() : usage.substr(at + name.size());
  while (!usage.empty() && (usage.back() == '\n' || usage.back() == ' ')) usage.pop_back();
  while (!usage.empty() && usage.front() == ' ') usage.erase(0, 1);
  return ".B " + Escape(name) + "\n" + Escape(usage) + "\n.br\n";
}

// A footer splits into notes and the exit statuses ("Exit status: ...").
void SplitFooter(const std::string& footer, std::string& notes, std::string& exits) {
  const std::size_t at = footer.find("Exit status:");
  notes = footer.substr(0, at);
  exits = at == std::string::npos ? std::string() : footer.substr(at + std::strlen("Exit status:"));
  while (!exits.empty() && (exits.front() == ' ' || exits.front() == '\n')) exits.erase(0, 1);
}

// The exit status table of --help ("  0  done") as a list of items.
std::string ExitTable(const std::string& table) {
  std::string out;
  std::istringstream lines(table);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("Exit status:", 0) == 0 || line.empty()) continue;
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    if (start <= 2 && std::isdigit(static_cast<unsigned char>(line[start]))) {
      const std::size_t end = line.find(' ', start);
      const std::size_t text = line.find_first_not_of(' ', end);
      out += ".TP\n.B " + line.substr(start, end - start) + "\n";
      if (text != std::string::npos) out += Text(line.substr(text));
    } else {
      out += Text(line.substr(start));
    }
  }
  return out;
}

// ---------------------------------------------------------------- README

struct Block {
  std::string text;
  bool code = false;
};

// The paragraphs of the README's "JSON documents" section.
std::vector<Block> JsonBlocks(const std::string& readme) {
  std::vector<Block> blocks;
  std::istringstream lines(readme);
  std::string line;
  bool inside = false;
  Block current;
  auto flush = [&] {
    if (!current.text.empty()) blocks.push_back(current);
    current = {};
  };
  while (std::getline(lines, line)) {
    if (line.rfind("## ", 0) == 0) {
      flush();
      inside = line == "## JSON documents";
      continue;
    }
    if (!inside) continue;
    if (line.find_first_not_of(' ') == std::string::npos) {
      flush();
      continue;
    }
    const bool code = line.rfind("    ", 0) == 0;
    if (!current.text.empty() && code != current.code) flush();
    current.code = code;
    current.text += line + "\n";
  }
  flush();
  return blocks;
}

// The README's paragraphs on a command ("`receive --json`: ...") and the
// documents that follow them, with the section's opening paragraph first.
std::string JsonSection(const std::vector<Block>& blocks, const std::string& command) {
  std::string out;
  bool taking = false;
  for (const Block& block : blocks) {
    if (!block.code) {
      taking = block.text.rfind("`" + command + " ", 0) == 0 ||
               block.text.rfind("`" + command + "`", 0) == 0;
    }
    if (taking) out += block.code ? Verbatim(block.text) : ".PP\n" + Text(block.text);
  }
  if (out.empty()) return out;
  if (!blocks.empty() && !blocks.front().code) out = Text(blocks.front().text) + out;
  return out;
}

// "[name]" headed sections of roff, as help2man takes them.
std::vector<std::pair<std::string, std::string>> Sections(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> sections;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      sections.emplace_back(line.substr(1, line.size() - 2), "");
    } else if (!sections.empty() && !line.empty()) {
      sections.back().second += line + "\n";
    }
  }
  return sections;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Header(const std::string& page, const ReferenceSources& sources) {
  return ".TH " + Escape(Upper(page)) + " 1 \"" + sources.date + "\" \"tessera " + sources.version +
         "\" \"User Commands\"\n";
}

std::string OptionList(const CLI::App& app) {
  std::string out;
  for (const CLI::Option* option : OptionsOf(app)) out += OptionItem(*option);
  return out;
}

std::string ArgumentList(const CLI::App& app) {
  std::string out;
  for (const CLI::Option* option : ArgumentsOf(app)) out += OptionItem(*option);
  return out;
}

std::string CommandPage(const CLI::App& command, const std::vector<Block>& json,
                        const ReferenceSources& sources) {
  const std::string page = ManualPage(command);
  const auto subcommands = Subcommands(command);
  std::string out = Header(page, sources);
  out += ".SH NAME\n" + Escape(page) + " \\- " + Escape(command.get_description()) + "\n";
  out += ".SH SYNOPSIS\n";
  if (subcommands.empty()) {
    out += Synopsis(command);
  } else {
    for (const CLI::App* sub : subcommands) out += Synopsis(*sub);
  }
  std::string notes;
  std::string exits;
  SplitFooter(command.get_footer(), notes, exits);
  out += ".SH DESCRIPTION\n" + Text(DescriptionOf(command));
  if (!notes.empty()) out += ".PP\n" + Text(notes);
  if (!ArgumentsOf(command).empty()) out += ".SH ARGUMENTS\n" + ArgumentList(command);
  out += ".SH OPTIONS\n" + OptionList(command);
  if (!subcommands.empty()) {
    out += ".SH COMMANDS\n";
    for (const CLI::App* sub : subcommands) {
      out += ".SS \"" + Escape(FullName(*sub)) + "\"\n" + Text(DescriptionOf(*sub));
      std::string sub_notes;
      std::string sub_exits;
      SplitFooter(sub->get_footer(), sub_notes, sub_exits);
      if (!sub_notes.empty()) out += ".PP\n" + Text(sub_notes);
      out += ArgumentList(*sub);
      out += OptionList(*sub);
    }
  }
  out += ".SH \"EXIT STATUS\"\n" + (exits.empty() ? ExitTable(sources.exit_table) : Text(exits));
  const std::string documents = JsonSection(json, command.get_name());
  if (!documents.empty()) out += ".SH \"JSON OUTPUT\"\n" + documents;
  out +=
      ".SH \"SEE ALSO\"\n.BR tessera\\-cli (1),\n.BR tessera (1)\n.PP\nThe README and the JSON "
      "documents of all commands in\n.IR " +
      Escape(kDocs) + " .\n";
  return out;
}

std::string OverviewPage(const CLI::App& app, const ReferenceSources& sources) {
  const auto sections = Sections(sources.sections);
  auto section = [&](const std::string& name) {
    for (const auto& [title, text] : sections) {
      if (title == name) return text;
    }
    return std::string();
  };
  std::string out = Header("tessera-cli", sources);
  out += ".SH NAME\n" + section("name");
  out += ".SH SYNOPSIS\n.B tessera\\-cli\n[\\fIOPTION\\fR...] \\fICOMMAND\\fR [\\fIARG\\fR...]\n";
  std::string notes;
  std::string exits;
  SplitFooter(app.get_footer(), notes, exits);
  out += ".SH DESCRIPTION\n" + Text(DescriptionOf(app));
  out += ".PP\nEach command has its manual page, " + std::string("\\fBtessera\\-cli\\-\\fR") +
         "\\fICOMMAND\\fR(1), with its options, exit statuses and JSON documents.\n";
  out += ".SH OPTIONS\n" + OptionList(app);
  out += ".SH COMMANDS\n";
  for (const CLI::App* command : Subcommands(app)) {
    out += ".TP\n.BR " + Escape(ManualPage(*command)) + " (1)\n" + Text(command->get_description());
  }
  out += ".SH \"EXIT STATUS\"\n" + ExitTable(sources.exit_table);
  std::string see_also;
  for (const auto& [title, text] : sections) {
    if (title == "name") continue;
    if (title == "see also") {
      see_also = text;
      continue;
    }
    out += ".SH \"" + Upper(title) + "\"\n" + text;
  }
  out += ".SH \"SEE ALSO\"\n";
  for (const CLI::App* command : Subcommands(app)) {
    out += ".BR " + Escape(ManualPage(*command)) + " (1),\n";
  }
  out += see_also + ".PP\nThe README, the JSON documents and the changelog in\n.IR " +
         Escape(kDocs) + " .\n";
  return out;
}

// ---------------------------------------------------------------- bash

std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// What a value is completed from: files, dirs, queues, none, or words W...
std::string ValueKind(const CLI::Option& option) {
  const std::string type = option.get_type_name();
  const std::size_t open = type.find('{');
  const std::size_t close = type.find('}', open);
  if (open != std::string::npos && close != std::string::npos) {
    std::string words = type.substr(open + 1, close - open - 1);
    for (char& c : words) {
      if (c == ',') c = ' ';
    }
    return "words " + words;
  }
  const std::string placeholder = Placeholder(option);
  if (placeholder.find('|') != std::string::npos) {
    std::string words = placeholder;
    for (char& c : words) {
      if (c == '|') c = ' ';
    }
    return "words " + words;
  }
  if (!option.get_positional() && option.check_lname("printer")) return "queues";
  if (placeholder == "FOLDER" || placeholder == "DIR") return "dirs";
  static const std::set<std::string> kPlain = {"N", "MS", "NAME", "SERIAL", "TEXT", "INT", "UINT"};
  if (kPlain.count(placeholder) != 0) return "none";
  return "files";
}

void Walk(const CLI::App& app, const std::string& path, std::string& commands, std::string& options,
          std::string& values, std::string& arguments) {
  std::string words;
  for (const CLI::App* sub : Subcommands(app))
    words += (words.empty() ? "" : " ") + sub->get_name();
  if (!words.empty()) commands += "  " + Quote(path) + ") echo " + Quote(words) + " ;;\n";
  std::string names;
  for (const CLI::Option* option : OptionsOf(app)) {
    std::string these;
    for (const std::string& name : option->get_snames()) {
      these += (these.empty() ? "" : " ") + std::string("-") + name;
    }
    for (const std::string& name : option->get_lnames()) {
      these += (these.empty() ? "" : " ") + std::string("--") + name;
    }
    names += (names.empty() ? "" : " ") + these;
    if (option->get_expected_max() > 0) {
      std::string pattern;
      std::istringstream split(these);
      std::string name;
      while (split >> name) pattern += (pattern.empty() ? "" : " | ") + Quote(path + " " + name);
      values += "  " + pattern + ") echo " + Quote(ValueKind(*option)) + " ;;\n";
    }
  }
  if (app.get_parent() == nullptr) names += " --version";
  options += "  " + Quote(path) + ") echo " + Quote(names) + " ;;\n";
  const auto positionals = ArgumentsOf(app);
  if (!positionals.empty()) {
    arguments += "  " + Quote(path) + ") echo " + Quote(ValueKind(*positionals.front())) + " ;;\n";
  }
  for (const CLI::App* sub : Subcommands(app)) {
    Walk(*sub, path.empty() ? sub->get_name() : path + " " + sub->get_name(), commands, options,
         values, arguments);
  }
}

std::string Completion(const CLI::App& app) {
  std::string commands;
  std::string options;
  std::string values;
  std::string arguments;
  Walk(app, "", commands, options, values, arguments);
  return R"bash(# bash completion for tessera-cli                          -*- shell-script -*-
# Made by the build from tessera-cli's own command definitions.

# The commands below a command path ("" is the program, "energy" its group).
_tessera_cli_commands() {
  case $1 in
)bash" + commands +
         R"bash(  esac
}

_tessera_cli_options() {
  case $1 in
)bash" + options +
         R"bash(  esac
}

# What the value of an option is completed from; nothing for a flag.
_tessera_cli_value() {
  case "$1 $2" in
)bash" + values +
         R"bash(  esac
}

# What the arguments of a command are completed from.
_tessera_cli_arguments() {
  case $1 in
)bash" + arguments +
         R"bash(  esac
}

_tessera_cli_complete() {  # KIND...
  local kind=$1
  shift
  case $kind in
  files | dirs)
    if declare -F _filedir >/dev/null; then
      if [[ $kind == dirs ]]; then _filedir -d; else _filedir; fi
    else
      compopt -o filenames 2>/dev/null
      local flag=-f
      [[ $kind == dirs ]] && flag=-d
      mapfile -t COMPREPLY < <(compgen "$flag" -- "$cur")
    fi
    ;;
  queues)
    mapfile -t COMPREPLY < <(compgen -W "$(LC_ALL=C lpstat -e 2>/dev/null)" -- "$cur")
    ;;
  words)
    mapfile -t COMPREPLY < <(compgen -W "$*" -- "$cur")
    ;;
  esac
}

_tessera_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=""
  local -a words=("${COMP_WORDS[@]:0:COMP_CWORD}")
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  # --option=VALUE arrives as three words: --option, =, VALUE.
  if [[ $cur == = ]]; then
    cur=""
  elif [[ $prev == = ]]; then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
    unset 'words[${#words[@]}-1]'
  fi
  local path="" i word kind ended=""
  for ((i = 1; i < ${#words[@]}; i++)); do
    word=${words[i]}
    [[ $word == = ]] && continue
    if [[ -n $ended ]]; then continue; fi
    case $word in
    --) ended=1 ;;
    --*=*) ;;
    -*)
      if [[ -n $(_tessera_cli_value "$path" "$word") ]]; then
        ((i + 1 < ${#words[@]})) && [[ ${words[i + 1]} == = ]] && ((i++))
        ((i++))
      fi
      ;;
    *)
      if [[ " $(_tessera_cli_commands "$path") " == *" $word "* ]]; then
        path=${path:+$path }$word
      fi
      ;;
    esac
  done
  if [[ -z $ended ]]; then
    kind=$(_tessera_cli_value "$path" "$prev")
    if [[ -n $kind && $prev == -* ]]; then
      # shellcheck disable=SC2086
      _tessera_cli_complete $kind
      return
    fi
    if [[ $cur == -* ]]; then
      mapfile -t COMPREPLY < <(compgen -W "$(_tessera_cli_options "$path")" -- "$cur")
      return
    fi
    local commands
    commands=$(_tessera_cli_commands "$path")
    if [[ -n $commands ]]; then
      mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
      return
    fi
  fi
  kind=$(_tessera_cli_arguments "$path")
  # shellcheck disable=SC2086
  [[ -n $kind ]] && _tessera_cli_complete $kind
} &&
  complete -F _tessera_cli tessera-cli
)bash";
}

bool WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "tessera-cli: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "tessera-cli: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

}  // namespace

std::string ManualPage(const CLI::App& command) {
  return command.get_parent() == nullptr ? "tessera-cli" : "tessera-cli-" + command.get_name();
}

bool WriteReference(const CLI::App& app, const std::string& dir, const ReferenceSources& given) {
  // The pages below take the two files' texts in place of their paths.
  ReferenceSources sources = given;
  if (!ReadFile(given.readme, sources.readme) || !ReadFile(given.sections, sources.sections)) {
    return false;
  }
  const std::filesystem::path out(dir);
  const auto json = JsonBlocks(sources.readme);
  bool ok = WriteFile(out / "man1" / "tessera-cli.1", OverviewPage(app, sources));
  for (const CLI::App* command : Subcommands(app)) {
    ok = WriteFile(out / "man1" / (ManualPage(*command) + ".1"),
                   CommandPage(*command, json, sources)) &&
         ok;
  }
  return WriteFile(out / "completion" / "tessera-cli", Completion(app)) && ok;
}

}  // namespace cli
