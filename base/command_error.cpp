#include "base/command_error.h"

namespace kavrin {

namespace {

class CommandErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "command"; }
  std::string message(int value) const override {
    switch (static_cast<CommandErrorKind>(value)) {
      case CommandErrorKind::NotStarted:
        return "not started";
      case CommandErrorKind::ExitStatus:
        return "exit status";
      case CommandErrorKind::Signaled:
        return "signaled";
      case CommandErrorKind::Output:
        return "output refused";
      case CommandErrorKind::WaitDelay:
        return "wait delay";
    }
    return "unknown";
  }
};

}  // namespace

const std::error_category& commandErrorCategory() {
  static const CommandErrorCategory category;
  return category;
}

std::error_code make_error_code(CommandErrorKind kind) { return {static_cast<int>(kind), commandErrorCategory()}; }

Error commandError(CommandErrorKind kind, std::string text, int osError) {
  if (osError == 0) return Error(std::move(text), kind);
  return Error(std::generic_category().message(osError), std::error_code(osError, std::generic_category()))
      .wrap(std::move(text), kind);
}

CommandErrorKind commandErrorKind(const Error& error) {
  for (const Error* at = &error; at != nullptr; at = at->cause()) {
    if (at->code().category() == commandErrorCategory()) return static_cast<CommandErrorKind>(at->code().value());
  }
  return CommandErrorKind::NotStarted;
}

}  // namespace kavrin
