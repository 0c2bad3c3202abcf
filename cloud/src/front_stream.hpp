#pragma once
#include <httplib.h>

#include <string>

namespace kvc {

// One request's connection as the HTTP library reads and writes it, after the front has read
// the head (and a small body) into `received`. With `more` false the request is wholly in
// `received` and the socket is never read here, so a worker cannot wait on the client; with it,
// the rest of the body comes from the socket, each read waiting at most the read timeout.
class FrontStream final : public httplib::Stream {
 public:
  struct Peer {
    std::string ip;
    int port = 0;
  };
  FrontStream(int fd, std::string received, bool more, int read_timeout_ms, int write_timeout_ms,
              Peer client);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return fd_; }

  // Fills `ptr` with up to `size` body bytes, waiting for more until it is full or the body
  // is in: what the library's reader would hand over 4 KiB at a time, in one go. Returns the
  // bytes read; fewer than asked only at the end of the stream or when a read fails or times out.
  size_t read_fill(char* ptr, size_t size);

  // The stream of the request this thread is serving through the front, or null.
  static FrontStream* serving();

  // Marks `strm` as the one this thread serves while the guard lives.
  class Serving {
   public:
    explicit Serving(FrontStream& strm);
    ~Serving();
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;
  };

 private:
  bool wait(short events, int timeout_ms) const;

  int fd_;
  std::string buf_;
  size_t pos_ = 0;
  bool more_;
  int read_timeout_ms_, write_timeout_ms_;
  Peer client_;
};

// The text form of a socket address (IPv4 or IPv6) and its port.
FrontStream::Peer peer_of(const sockaddr_storage& addr);

}  // namespace kvc
