/*
 * Computes SHA-256 digests through OpenSSL's EVP interface. The constructor prepares a context,
 * update feeds it any number of pieces, and finish or finish_hex ends the digest; sha256_hex runs
 * that sequence over one text. Nothing here initialises a context a second time, so each object
 * yields one digest.
 */
#include "common/hash.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace qv {

struct Sha256::State {
  EVP_MD_CTX* ctx = nullptr;
};

namespace {

// The digest fetched from its provider once: EVP_sha256() alone makes every
// initialisation look it up again, under a lock all threads share.
const EVP_MD* sha256_method() {
  static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  // A failed fetch leaves a null pointer for the rest of the process, and each call then falls
  // back to the built-in method.
  return fetched ? fetched : EVP_sha256();
}

}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  if (!state_->ctx || EVP_DigestInit_ex(state_->ctx, sha256_method(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 initialisation failed");
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(state_->ctx); }

void Sha256::update(std::string_view bytes) {
  EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size());
}

std::array<uint8_t, 32> Sha256::finish() {
  std::array<uint8_t, 32> out{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(state_->ctx, out.data(), &len);
  return out;
}

std::string Sha256::finish_hex() {
  auto d = finish();
  return to_hex(d.data(), d.size());
}

std::string to_hex(const uint8_t* data, size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (size_t i = 0; i < size; ++i) {
    // The high half of the byte comes first: 0x4B gives "4b".
    out[2 * i] = digits[data[i] >> 4];
    out[2 * i + 1] = digits[data[i] & 0xF];
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.finish_hex();
}

}  // namespace qv
