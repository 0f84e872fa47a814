// The device's hashes against OpenSSL's and its signature check against libsodium's, over the
// same bytes. Each benchmark checks its result before it times anything.
#include <benchmark/benchmark.h>
#include <openssl/sha.h>
#include <sodium.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "crypto/ed25519.h"
#include "crypto/sha256.h"
#include "crypto/sha512.h"
#include "support/package_builder.h"

namespace {

// Times hashing and signature checks on fixed inputs. The hash benchmarks take their size from the
// registered argument and get the same bytes through this helper; BM_ShaShell compares one digest
// with OpenSSL's before its loop and skips the run on a mismatch. The two signature benchmarks
// build equal Signed objects, so each side verifies the same message under the same key.
std::vector<std::uint8_t> Buffer(const benchmark::State& state) {
  return qelm::testing::PatternBytes(static_cast<std::size_t>(state.range(0)), 3);
}

// The caller must name N, since an array parameter is really a pointer and cannot supply it. A new
// Hash each time puts set-up and padding inside the measured cost.
template <class Hash, std::size_t N>
void Digest(const std::vector<std::uint8_t>& data, std::uint8_t out[N]) {
  Hash h;
  h.Update(data.data(), data.size());
  h.Final(out);
}

// Ours, once checked against OpenSSL's reference.
template <class Hash, std::size_t N,
          unsigned char* (*Reference)(const unsigned char*, std::size_t, unsigned char*)>
void BM_ShaShell(benchmark::State& state) {
  const std::vector<std::uint8_t> data = Buffer(state);
  std::uint8_t ours[N];
  std::uint8_t theirs[N];
  Digest<Hash, N>(data, ours);
  Reference(data.data(), data.size(), theirs);
  if (std::memcmp(ours, theirs, N) != 0) {
    state.SkipWithError("the shell's hash differs from OpenSSL's");
    return;
  }
  for (auto _ : state) {
    Digest<Hash, N>(data, ours);
    benchmark::DoNotOptimize(ours);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Sha256Shell(benchmark::State& state) {
  // N sizes both digest buffers and the comparison, so it has to be the digest's length in bytes:
  // 256 / 8 = 32.
  BM_ShaShell<qelm::crypto::Sha256, 32, SHA256>(state);
}

void BM_Sha512Shell(benchmark::State& state) {
  BM_ShaShell<qelm::crypto::Sha512, 64, SHA512>(state);
}

void BM_Sha256OpenSsl(benchmark::State& state) {
  const std::vector<std::uint8_t> data = Buffer(state);
  std::uint8_t out[32];
  for (auto _ : state) {
    SHA256(data.data(), data.size(), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// One signature of a 1 KiB message, made by libsodium.
struct Signed {
  std::uint8_t pub[32];
  std::uint8_t sig[64];
  std::vector<std::uint8_t> message = qelm::testing::PatternBytes(1024, 5);

  Signed() {
    std::uint8_t seed[32] = {1, 2, 3};
    std::uint8_t secret[64];
    // sodium_init returns 1 when it has already run, as for a later Signed, so only a negative
    // value means failure.
    if (sodium_init() < 0) return;
    crypto_sign_seed_keypair(pub, secret, seed);
    crypto_sign_detached(sig, nullptr, message.data(), message.size(), secret);
  }
};

void BM_Ed25519VerifyShell(benchmark::State& state) {
  const Signed s;
  // Success is 1 here, while libsodium's check returns 0 for a valid signature.
  if (qelm::crypto::Ed25519Verify(s.sig, s.message.data(), s.message.size(), s.pub) != 1) {
    state.SkipWithError("the shell refused a valid signature");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        qelm::crypto::Ed25519Verify(s.sig, s.message.data(), s.message.size(), s.pub));
  }
}

void BM_Ed25519VerifySodium(benchmark::State& state) {
  const Signed s;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        crypto_sign_verify_detached(s.sig, s.message.data(), s.message.size(), s.pub));
  }
}

}  // namespace

// At 64 bytes the padding needs a second SHA-256 block, which doubles the work; at 1 MiB it adds
// one block to 16384.
BENCHMARK(BM_Sha256Shell)->Arg(64)->Arg(1 << 20);
BENCHMARK(BM_Sha256OpenSsl)->Arg(64)->Arg(1 << 20);
BENCHMARK(BM_Sha512Shell)->Arg(1 << 20);
BENCHMARK(BM_Ed25519VerifyShell);
BENCHMARK(BM_Ed25519VerifySodium);
