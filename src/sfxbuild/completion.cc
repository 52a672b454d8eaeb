// The completion scripts, written from the tables: a fixed driver for each
// shell and, made from the rows, what each command's options and operands
// take.
#include "sfxbuild/completion.h"

#include <algorithm>
#include <vector>

namespace sfx {
namespace {

bool belongs(const OptionRow& row, const CommandRow& command) {
  return (row.commands & command.bit) != 0;
}

// `text` as one word for either shell: in single quotes.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// The words with `separator` between them.
std::string joined(const std::vector<std::string>& words, const char* separator = " ") {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += separator;
    out += w;
  }
  return out;
}

// `text` between `open` and `close`.
std::string around(const char* open, const std::string& text, const char* close) {
  std::string out = open;
  out += text;
  out += close;
  return out;
}

std::vector<std::string> command_names(const CompletionTables& t) {
  std::vector<std::string> names;
  for (const CommandRow& c : t.commands) names.emplace_back(c.name);
  return names;
}

// The words a completion offers, for the kinds that offer words.
std::vector<std::string> words_of(const Completion& c, const CompletionTables& t) {
  if (c.kind == Completion::commands) return command_names(t);
  if (c.kind == Completion::words && c.list != nullptr) return c.list();
  return {};
}

// The forms an option is typed in: "-d" and "--directory".
std::vector<std::string> forms(const OptionRow& row) {
  std::vector<std::string> out;
  if (row.short_name != '\0') out.push_back(std::string("-") + row.short_name);
  if (row.long_name != nullptr) out.push_back(std::string("--") + row.long_name);
  return out;
}

// The bash words that set `kind` and `words` to what `c` completes.
std::string bash_kind(const Completion& c, const CompletionTables& t) {
  switch (c.kind) {
    case Completion::files: return "kind=files";
    case Completion::directories: return "kind=directories";
    case Completion::words:
    case Completion::commands: return "kind=words words=" + quoted(joined(words_of(c, t)));
    case Completion::nothing: break;
  }
  return "kind=text";
}

// Every command row with the program's own first.
std::vector<const CommandRow*> all_rows(const CompletionTables& t) {
  std::vector<const CommandRow*> rows = {&t.program_row};
  for (const CommandRow& c : t.commands) rows.push_back(&c);
  return rows;
}

const char bash_head[] = R"(# bash completion of sfxbuild: its commands, each command's options, the
# values of those that have a list of them, and file names where a file is
# due. Made by `sfxbuild completion bash` from the tables its parser reads.
)";

// The driver: it walks the words before the cursor as the parser does (the
// command first, a value behind its option, '--' ending the options), and
// completes the word at the cursor as the option's value, an option, the
// command or an operand. Bash splits "--method=2" into three words.
const char bash_driver[] = R"(
_sfxbuild() {
  local cur=${COMP_WORDS[COMP_CWORD]} command= want= ended= prefix= kind= words= i w c
  COMPREPLY=()
  for ((i = 1; i < COMP_CWORD; i++)); do
    w=${COMP_WORDS[i]}
    if [[ -n $want ]]; then
      [[ $w == = && $want == --* && ${COMP_WORDS[i - 1]} == "$want" ]] || want=
      continue
    fi
    if ((i == 1)) && [[ $w != -?* ]]; then
      command=$w
      continue
    fi
    [[ -n $ended ]] && continue
    case $w in
    --) ended=1 ;;
    --*=*) ;;
    --*)
      _sfxbuild_option "$command" "$w"
      [[ $kind ]] && want=$w
      ;;
    -?*)
      for ((c = 1; c < ${#w}; c++)); do
        _sfxbuild_option "$command" "-${w:c:1}"
        if [[ $kind ]]; then
          ((c == ${#w} - 1)) && want=-${w:c:1}
          break
        fi
      done
      ;;
    esac
  done
  if [[ -n $want ]]; then
    [[ $cur == = && $want == --* ]] && cur=
    _sfxbuild_option "$command" "$want"
  elif [[ -z $ended && $cur == --*=* ]]; then
    prefix=${cur%%=*}=
    _sfxbuild_option "$command" "${cur%%=*}"
    cur=${cur#*=}
  elif [[ -z $ended && $cur == -* ]]; then
    _sfxbuild_options "$command"
    kind=words
  elif ((COMP_CWORD == 1)); then
    kind=words words=$_sfxbuild_commands
  else
    _sfxbuild_operands "$command"
  fi
  case $kind in
  words) mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur") ;;
  files | directories)
    compopt -o filenames 2>/dev/null
    if [[ $kind == files ]]; then
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    else
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    fi
    ;;
  esac
  [[ -n $prefix ]] && COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
  return 0
}
complete -F _sfxbuild sfxbuild
)";

// The start of a help text for a line of zsh's menu: up to its first
// parenthesis, semicolon, colon or sentence end, and cut at a word to at
// most 60 characters and "...".
std::string gist(const char* help) {
  std::string text = help;
  text = text.substr(0, std::min(text.find_first_of("(;:"), text.find(". ")));
  const bool cut = text.size() > 60;
  if (cut) text = text.substr(0, text.rfind(' ', 60));
  while (!text.empty() && (text.back() == ' ' || text.back() == ',' || text.back() == '.'))
    text.pop_back();
  return cut ? text + "..." : text;
}

// `text` inside the brackets or the message of a zsh option word.
std::string zsh_escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string zsh_action(const Completion& c, const CompletionTables& t) {
  switch (c.kind) {
    case Completion::files: return "_files";
    case Completion::directories: return "_files -/";
    case Completion::words:
    case Completion::commands: return around("(", joined(words_of(c, t)), ")");
    case Completion::nothing: break;
  }
  return " ";
}

// The _arguments word of an option row: exclusive of itself unless it may be
// repeated; a value after '=' or as the next word.
std::string zsh_option(const OptionRow& row, const CompletionTables& t) {
  const std::vector<std::string> names = forms(row);
  std::string word;
  if (row.repeatable) {
    word = "'*'";
  } else {
    word = quoted(around("(", joined(names), ")"));
  }
  std::vector<std::string> typed;
  for (const std::string& name : names) {
    const bool is_long = name.size() > 2;
    typed.push_back(name + (row.metavar == nullptr ? "" : is_long ? "=" : "+"));
  }
  word += names.size() > 1 ? around("{", joined(typed, ","), "}") : typed[0];
  std::string rest = around("[", zsh_escaped(gist(row.help)), "]");
  if (row.metavar != nullptr) {
    rest += ':';
    rest += zsh_escaped(row.metavar);
    rest += ':';
    rest += zsh_action(row.value, t);
  }
  return word + quoted(rest);
}

// The first operand's name in a command's synopsis, for zsh's message:
// "OUTPUT" of "OUTPUT FILE...", "COMMAND" of "[COMMAND]".
std::string operand_name(const CommandRow& c) {
  std::string name = c.arguments;
  name = name.substr(0, name.find(' '));
  std::erase_if(name, [](char ch) { return ch == '[' || ch == ']' || ch == '.'; });
  return name;
}

// The _arguments call of one command.
std::string zsh_arguments(const CommandRow& c, const CompletionTables& t, const char* indent) {
  std::string out = std::string(indent) + "_arguments -s -S :";
  for (const OptionRow& row : t.options) {
    if (belongs(row, c)) out += " \\\n" + std::string(indent) + "  " + zsh_option(row, t);
  }
  if (c.name != nullptr && c.operands.kind != Completion::nothing) {
    out += " \\\n" + std::string(indent) + "  " +
           quoted("*:" + zsh_escaped(operand_name(c)) + ":" + zsh_action(c.operands, t));
  }
  return out + "\n";
}

const char zsh_head[] = R"(#compdef sfxbuild
# zsh completion of sfxbuild: its commands, each command's options, the
# values of those that have a list of them, and file names where a file is
# due. Made by `sfxbuild completion zsh` from the tables its parser reads.

_sfxbuild() {
)";

}  // namespace

std::string zsh_completion(const CompletionTables& t) {
  std::string out = zsh_head;
  out += "  local -a commands\n  commands=(\n";
  for (const CommandRow& c : t.commands) {
    out += "    " + quoted(std::string(c.name) + ":" + gist(c.summary)) + "\n";
  }
  out += "  )\n";
  out +=
      "  if (( CURRENT == 2 )) && [[ $PREFIX != -* ]]; then\n"
      "    _describe -t commands 'sfxbuild command' commands\n"
      "    return\n"
      "  fi\n"
      "  if (( CURRENT == 2 )) || [[ $words[2] == -* ]]; then\n";
  out += zsh_arguments(t.program_row, t, "    ");
  out +=
      "    return\n"
      "  fi\n"
      "  local command=$words[2]\n"
      "  shift words\n"
      "  (( CURRENT-- ))\n"
      "  case $command in\n";
  for (const CommandRow& c : t.commands) {
    out += "  " + quoted(c.name) + ")\n";
    out += zsh_arguments(c, t, "    ");
    out += "    ;;\n";
  }
  out += "  esac\n}\n\n_sfxbuild \"$@\"\n";
  return out;
}

std::string bash_completion(const CompletionTables& t) {
  std::string out = bash_head;
  out += "\n_sfxbuild_commands=" + quoted(joined(command_names(t))) + "\n";

  out +=
      "\n# _sfxbuild_option COMMAND OPTION: what the value of OPTION takes with COMMAND\n"
      "# (the program's own options without one) in kind and words; no kind for a\n"
      "# flag or an unknown word.\n"
      "_sfxbuild_option() {\n  kind= words=\n  case \"$1 $2\" in\n";
  for (const CommandRow* c : all_rows(t)) {
    const std::string name = c->name != nullptr ? c->name : "";
    for (const OptionRow& row : t.options) {
      if (!belongs(row, *c) || row.metavar == nullptr) continue;
      std::vector<std::string> labels;
      for (const std::string& f : forms(row)) labels.push_back(quoted(name + " " + f));
      out += "  " + joined(labels, "|") + ") " + bash_kind(row.value, t) + " ;;\n";
    }
  }
  out += "  esac\n}\n";

  out +=
      "\n# _sfxbuild_options COMMAND: the options of COMMAND in words.\n"
      "_sfxbuild_options() {\n  case $1 in\n";
  for (const CommandRow* c : all_rows(t)) {
    std::vector<std::string> options;
    for (const OptionRow& row : t.options) {
      if (!belongs(row, *c)) continue;
      for (const std::string& f : forms(row)) options.push_back(f);
    }
    out += "  " + quoted(c->name != nullptr ? c->name : "") + ") words=" + quoted(joined(options)) +
           " ;;\n";
  }
  out += "  *) words= ;;\n  esac\n}\n";

  out +=
      "\n# _sfxbuild_operands COMMAND: what the operands of COMMAND take, in kind and\n"
      "# words.\n"
      "_sfxbuild_operands() {\n  kind= words=\n  case $1 in\n";
  for (const CommandRow& c : t.commands) {
    out += "  " + quoted(c.name) + ") " + bash_kind(c.operands, t) + " ;;\n";
  }
  out += "  esac\n}\n";
  return out + bash_driver;
}

}  // namespace sfx
