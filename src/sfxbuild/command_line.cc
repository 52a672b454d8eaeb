// The table-driven parser and help of sfxbuild's command line.
#include "sfxbuild/command_line.h"

#include <optional>

namespace sfx {
namespace {

constexpr size_t help_width = 79;
constexpr size_t help_column = 28;  // where an option's help text starts

bool belongs(const OptionRow& row, const CommandRow& command) {
  return (row.commands & command.bit) != 0;
}

// Takes option `row`, typed as `shown`: a flag, or an option whose value is
// `attached` (the text after '=' or behind a short option) when there is
// one, else the next word of `args`.
bool take_option(const OptionRow* row, const std::string& shown, const CommandRow& command,
                 const std::optional<std::string>& attached, std::span<char* const> args, size_t* i,
                 ParsedCommandLine* out, std::string* error) {
  if (row == nullptr) {
    *error = "unknown option '" + shown + "'" +
             (command.name != nullptr ? std::string(" for ") + command.name : std::string());
    return false;
  }
  std::string value;
  if (row->metavar == nullptr) {
    if (attached) {
      *error = shown + " takes no value";
      return false;
    }
  } else if (attached) {
    value = *attached;
  } else if (*i + 1 < args.size()) {
    value = args[++*i];
  } else {
    *error = shown + " needs a value";
    return false;
  }
  if (row->metavar != nullptr && !row->repeatable && out->has(row->id)) {
    *error = shown + " given twice";
    return false;
  }
  out->add(row->id, std::move(value));
  return true;
}

std::string option_label(const OptionRow& row) {
  std::string label = row.short_name != '\0' ? std::string("-") + row.short_name : "  ";
  if (row.long_name != nullptr) {
    label += row.short_name != '\0' ? ", --" : "  --";
    label += row.long_name;
    if (row.metavar != nullptr) label += std::string("=") + row.metavar;
  } else if (row.metavar != nullptr) {
    label += std::string(" ") + row.metavar;
  }
  return label;
}

}  // namespace

const std::string* ParsedCommandLine::value(int id) const {
  const auto at = given_.find(id);
  return at == given_.end() ? nullptr : &at->second.back();
}

std::vector<std::string> ParsedCommandLine::values(int id) const {
  const auto at = given_.find(id);
  return at == given_.end() ? std::vector<std::string>() : at->second;
}

bool parse_command_line(std::span<const OptionRow> rows, const CommandRow& command,
                        std::span<char* const> args, ParsedCommandLine* out, std::string* error) {
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string arg = args[i];
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      out->operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    if (arg[1] == '-') {
      const size_t eq = arg.find('=');
      const std::string shown = arg.substr(0, eq);
      const OptionRow* row = nullptr;
      for (const OptionRow& r : rows) {
        if (r.long_name != nullptr && shown.substr(2) == r.long_name && belongs(r, command))
          row = &r;
      }
      std::optional<std::string> attached;
      if (eq != std::string::npos) attached = arg.substr(eq + 1);
      if (!take_option(row, shown, command, attached, args, &i, out, error)) return false;
      continue;
    }
    // A cluster of short flags; a value option ends it, taking the rest of
    // the word or the next word.
    for (size_t j = 1; j < arg.size(); ++j) {
      const OptionRow* row = nullptr;
      for (const OptionRow& r : rows) {
        if (r.short_name == arg[j] && belongs(r, command)) row = &r;
      }
      const bool takes_value = row != nullptr && row->metavar != nullptr;
      std::optional<std::string> attached;
      if (takes_value && j + 1 < arg.size()) attached = arg.substr(j + 1);
      if (!take_option(row, std::string("-") + arg[j], command, attached, args, &i, out, error))
        return false;
      if (takes_value) break;
    }
  }
  return true;
}

std::string wrap_text(const std::string& text, size_t indent, size_t column) {
  std::string out;
  bool line_empty = true;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '\n') {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
      line_empty = true;
      ++at;
      continue;
    }
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
    const size_t length = end - at;
    if (!line_empty && column + 1 + length > help_width) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
      line_empty = true;
    }
    if (!line_empty) {
      out += ' ';
      ++column;
    }
    out.append(text, at, length);
    column += length;
    line_empty = false;
    at = end;
  }
  return out + "\n";
}

std::string command_help(const char* lead, const char* program, std::span<const OptionRow> rows,
                         const CommandRow& command, unsigned skip) {
  std::string out = std::string(lead) + program;
  if (command.name != nullptr) out += std::string(" ") + command.name;
  out += std::string(" ") + command.arguments + "\n  ";
  out += wrap_text(command.summary, 2, 2);
  bool any = false;
  for (const OptionRow& row : rows) {
    if (!belongs(row, command) || (row.commands & skip) != 0) continue;
    if (!any) out += "\n";
    any = true;
    std::string label = "  " + option_label(row);
    if (label.size() + 2 > help_column)
      label += "\n";
    else
      label.resize(help_column, ' ');
    if (label.back() == '\n') label.append(help_column, ' ');
    const std::string help = row.help_more ? row.help + row.help_more() : std::string(row.help);
    out += label + wrap_text(help, help_column, help_column);
  }
  return out;
}

}  // namespace sfx
