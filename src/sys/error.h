// What went wrong, as a value: code below the driver returns it, and the driver decides how to report it.
#pragma once

#include <optional>
#include <string>
#include <utility>

// A failure: the text of its report (without the "Qop: error: " in front, with its line end) and the
// system's error number behind it (0 when there is none).
class Error
{
  public:
    explicit Error(std::string report, int number = 0) : text_(std::move(report)), number_(number) {}
    const std::string& text() const { return text_; }
    int number() const { return number_; }

  private:
    std::string text_;
    int number_;
};

// "WHAT PATH: the system's text for number\n": how a failed system call on a path is reported.
Error systemError(const char* what, const std::string& path, int number);

// Success, or the failure that stopped it.
class [[nodiscard]] Status
{
  public:
    Status() = default;
    Status(Error error) : error_(std::move(error)) {}
    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    // Only for a failure.
    const Error& error() const { return *error_; }

  private:
    std::optional<Error> error_;
};
