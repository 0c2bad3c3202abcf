/*
 * Builds the sign-in code sender and captcha verifier named in the configuration, and implements
 * the file-backed sender. Any provider name other than "dev" makes the factories throw, so startup
 * fails instead of running without one.
 */
#include "providers.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "log.hpp"

namespace kvc {

bool FileSmsSender::send(const std::string& phone, const std::string& code) {
  std::lock_guard lock(mu_);
  std::string line = phone + " " + code + "\n";
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // Success means the whole line went out in one write; a short write reports failure even though
  // part of the line may already be in the file.
  bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  log_line("dev sms: " + phone + " " + code);
  return ok;
}

std::unique_ptr<SmsSender> make_sms_sender(const Config& cfg) {
  if (cfg.sms_provider == "dev")
    return std::make_unique<FileSmsSender>(cfg.data_dir + "/sms-codes.txt");
  throw std::runtime_error("unknown sms provider: " + cfg.sms_provider);
}

std::unique_ptr<CaptchaVerifier> make_captcha_verifier(const Config& cfg) {
  if (cfg.captcha_provider == "dev") return std::make_unique<AcceptingCaptcha>();
  throw std::runtime_error("unknown captcha provider: " + cfg.captcha_provider);
}

}  // namespace kvc
