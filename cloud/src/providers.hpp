#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "config.hpp"

namespace kvc {

// Sends sign-in codes. Production deployments plug in an SMS gateway whose template starts with
// the signature "【朗拓】" and states the five-minute validity.
class SmsSender {
 public:
  virtual ~SmsSender() = default;
  virtual bool send(const std::string& phone, const std::string& code) = 0;
};

// Checks the captcha widget's verification value passed with a code request.
class CaptchaVerifier {
 public:
  virtual ~CaptchaVerifier() = default;
  virtual bool verify(const std::string& token, const std::string& client_ip) = 0;
};

// Development sender: one line "<phone> <code>" per code in a file of the data folder.
class FileSmsSender final : public SmsSender {
 public:
  explicit FileSmsSender(std::string path) : path_(std::move(path)) {}
  bool send(const std::string& phone, const std::string& code) override;

 private:
  std::string path_;
  std::mutex mu_;
};

// Development verifier: any non-empty value passes.
class AcceptingCaptcha final : public CaptchaVerifier {
 public:
  bool verify(const std::string& token, const std::string&) override { return !token.empty(); }
};

std::unique_ptr<SmsSender> make_sms_sender(const Config& cfg);
std::unique_ptr<CaptchaVerifier> make_captcha_verifier(const Config& cfg);

}  // namespace kvc
