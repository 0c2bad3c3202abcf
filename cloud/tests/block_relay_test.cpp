// An upload's bytes pass through fixed blocks to a hashing thread and a writing thread. The digest
// must be that of exactly the bytes given and the sink must see them in order, however they are
// cut; and the disk store, which writes whole aligned blocks directly and the tail through the
// cache, must store exactly the bytes for sizes around every boundary.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "block_relay.hpp"
#include "crypto.hpp"
#include "disk_object_store.hpp"

namespace fs = std::filesystem;

namespace {

constexpr size_t MiB = 1u << 20;

std::string bytes_of(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

std::string md5_whole(const std::string& s) {
  kvc::Md5 m;
  m.update(s.data(), s.size());
  return m.hex_digest();
}

TEST(BlockRelay, HashesAndSinksExactlyTheBytesForEveryCut) {
  struct Case {
    size_t size, piece;
  };
  for (auto c : {Case{0, 1}, Case{1, 1}, Case{MiB - 1, 4096}, Case{MiB, MiB}, Case{MiB + 1, MiB},
                 Case{3 * MiB + 12345, 65536}, Case{5 * MiB / 2, 3 * MiB}, Case{9 * MiB, 999983}}) {
    const auto data = bytes_of(c.size);
    std::string sunk;
    bool whole_blocks = true;
    kvc::BlockRelay relay([&](const char* p, size_t n) {
      // Every block but the last is whole: a shorter one means the last has been seen already.
      if (sunk.size() % kvc::BlockRelay::kBlock != 0) whole_blocks = false;
      sunk.append(p, n);
      return true;
    });
    for (size_t at = 0; at < data.size(); at += c.piece)
      ASSERT_TRUE(relay.update(data.data() + at, std::min(c.piece, data.size() - at)));
    ASSERT_TRUE(relay.finish());
    EXPECT_EQ(relay.hex_digest(), md5_whole(data)) << c.size << " in pieces of " << c.piece;
    EXPECT_TRUE(sunk == data) << c.size << " in pieces of " << c.piece;
    EXPECT_TRUE(whole_blocks) << c.size;
  }
}

TEST(BlockRelay, AFailingSinkIsReportedAndNothingHangs) {
  int calls = 0;
  kvc::BlockRelay relay([&](const char*, size_t) { return ++calls < 2; });
  const auto data = bytes_of(8 * MiB);
  bool refused = false;
  for (size_t at = 0; at < data.size() && !refused; at += MiB)
    refused = !relay.update(data.data() + at, MiB);
  EXPECT_FALSE(relay.finish());
  EXPECT_EQ(calls, 2) << "the sink is not called again once it has failed";
}

TEST(BlockRelay, AWriterDroppedHalfWayStopsItsThreads) {
  kvc::BlockRelay relay([](const char*, size_t) { return true; });
  const auto data = bytes_of(3 * MiB);
  relay.update(data.data(), data.size());
  // Leaving the scope without finishing must neither hang nor crash.
}

class DiskStore : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kvc-disk-" + std::to_string(::getpid()));
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  size_t part_files() const {
    size_t n = 0;
    for (auto& e : fs::recursive_directory_iterator(root_))
      n += e.path().filename().string().starts_with(".part-");
    return n;
  }
  fs::path root_;
};

TEST_F(DiskStore, StoresExactlyTheBytesAroundEveryBoundary) {
  kvc::DiskObjectStore store(root_);
  for (size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, MiB - 1, MiB,
                      MiB + 1, MiB + 4096, 3 * MiB + 12345}) {
    const auto data = bytes_of(size);
    const std::string name = md5_whole(data) + ".wav";
    auto w = store.begin_put("w1", name);
    for (size_t at = 0; at < data.size(); at += 70001)
      ASSERT_TRUE(w->write(data.data() + at, std::min<size_t>(70001, data.size() - at)));
    ASSERT_EQ(w->finish(md5_whole(data), static_cast<int64_t>(size)), kvc::PutResult::Stored)
        << size;
    std::ifstream in(root_ / "w1" / name, std::ios::binary);
    const std::string back{std::istreambuf_iterator<char>(in), {}};
    EXPECT_TRUE(back == data) << size;
  }
  EXPECT_EQ(part_files(), 0u);
}

TEST_F(DiskStore, WrongBytesOrAnAbandonedUploadLeaveNothing) {
  kvc::DiskObjectStore store(root_);
  const auto data = bytes_of(2 * MiB + 100);
  const std::string name = md5_whole(data) + ".wav";
  {
    auto w = store.begin_put("w1", name);
    ASSERT_TRUE(w->write(data.data(), data.size() - 1));
    ASSERT_TRUE(w->write("x", 1));
    EXPECT_EQ(w->finish(md5_whole(data), static_cast<int64_t>(data.size())),
              kvc::PutResult::BadDigest);
  }
  {
    auto w = store.begin_put("w1", name);
    ASSERT_TRUE(w->write(data.data(), MiB + 3));
  }
  EXPECT_FALSE(fs::exists(root_ / "w1" / name));
  EXPECT_EQ(part_files(), 0u);
}

}  // namespace
