/*
 * Creates a throwaway certificate authority and four server identities for TLS tests, once per
 * process, as PEM text and as files in a temporary directory. The first call for the fixture
 * generates the authority, which then signs three of the identities; the fourth signs itself. A
 * failure at any step stops the rest and leaves ok false, so callers should check it before using
 * the contents. The authority's private key is never written out, and the directory is removed
 * when the process exits normally.
 */
#include "tests/support/tls_fixture.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <system_error>

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// These deleters let unique_ptr own the OpenSSL objects, so every early return below releases
// them.
struct key_free {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct cert_free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct bio_free {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using key_ptr = std::unique_ptr<EVP_PKEY, key_free>;
using cert_ptr = std::unique_ptr<X509, cert_free>;

constexpr long day = 24 * 60 * 60;

// What a certificate says beyond its key.
struct cert_request {
  const char* common_name;
  long not_before;  // seconds from now
  long not_after;
  const char* alt_names;  // subjectAltName value, or nullptr
  bool is_ca;
  long serial;
};

bool add_extension(X509* cert, X509V3_CTX& ctx, int nid, const char* value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  // X509_add_ext stores a copy, so the extension is freed here whether or not adding succeeded.
  // The -1 appends it at the end.
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A certificate for key, signed by issuer_key under issuer (itself when
// issuer is null).
cert_ptr make_cert(EVP_PKEY* key, const cert_request& r, X509* issuer, EVP_PKEY* issuer_key) {
  cert_ptr cert(X509_new());
  if (!cert) return nullptr;
  X509* x = cert.get();
  // This points into the certificate and is not a separate copy, so the common name added below
  // lands in the subject directly. The issuer name is set after it because X509_set_issuer_name
  // copies: a self-signed certificate would otherwise get an empty issuer.
  X509_NAME* name = X509_get_subject_name(x);
  // Versions are stored from zero, so 2 means X.509 v3, the version that allows extensions.
  bool ok = X509_set_version(x, 2) == 1 &&
            ASN1_INTEGER_set(X509_get_serialNumber(x), r.serial) == 1 &&
            X509_gmtime_adj(X509_getm_notBefore(x), r.not_before) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(x), r.not_after) != nullptr &&
            X509_set_pubkey(x, key) == 1 &&
            X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(r.common_name), -1,
                                       -1, 0) == 1 &&
            X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name) == 1;
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
  // Order matters here. "hash" is computed from the public key set above, and "keyid:always" needs
  // the issuer's subject key identifier; when the certificate is its own issuer, that identifier
  // must already have been added.
  ok = ok &&
       add_extension(x, ctx, NID_basic_constraints, r.is_ca ? "critical,CA:TRUE" : "CA:FALSE") &&
       add_extension(x, ctx, NID_key_usage,
                     r.is_ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature") &&
       add_extension(x, ctx, NID_subject_key_identifier, "hash") &&
       add_extension(x, ctx, NID_authority_key_identifier, "keyid:always");
  if (ok && !r.is_ca) ok = add_extension(x, ctx, NID_ext_key_usage, "serverAuth");
  if (ok && r.alt_names) ok = add_extension(x, ctx, NID_subject_alt_name, r.alt_names);
  // Signing comes last because the signature covers all fields and extensions. X509_sign returns
  // the signature's size, hence the test for > 0.
  ok = ok && X509_sign(x, issuer_key ? issuer_key : key, EVP_sha256()) > 0;
  return ok ? std::move(cert) : nullptr;
}

// Writes the certificate when one is given, otherwise the key. The key is not encrypted, so a
// server can load it without a passphrase.
std::string pem_of(X509* cert, EVP_PKEY* key) {
  std::unique_ptr<BIO, bio_free> bio(BIO_new(BIO_s_mem()));
  if (!bio) return {};
  const bool ok =
      cert ? PEM_write_bio_X509(bio.get(), cert) == 1
           : PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  if (!ok) return {};
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // The bytes belong to the BIO, so they are copied before it is freed on return.
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

bool write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Empty text counts as a failure, which is how an error in pem_of reaches make_all.
  return !text.empty() && static_cast<bool>(out);
}

// Each identity gets a fresh key; the stem "good" gives good.crt and good.key. A null issuer and
// issuer_key make it self-signed.
bool make_identity(tls_identity& id, const fs::path& dir, const char* stem, const cert_request& r,
                   X509* issuer, EVP_PKEY* issuer_key) {
  key_ptr key(EVP_EC_gen("P-256"));
  if (!key) return false;
  cert_ptr cert = make_cert(key.get(), r, issuer, issuer_key);
  if (!cert) return false;
  id.cert_pem = pem_of(cert.get(), nullptr);
  id.key_pem = pem_of(nullptr, key.get());
  id.cert_file = dir / (std::string(stem) + ".crt");
  id.key_file = dir / (std::string(stem) + ".key");
  return write_file(id.cert_file, id.cert_pem) && write_file(id.key_file, id.key_pem);
}

bool make_all(tls_test_ca& ca) {
  std::string pattern = (fs::temp_directory_path() / "corvane-tls-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return false;
  // Stored before anything else can fail, so that ca_holder removes the directory even after a
  // partial setup.
  ca.dir = pattern;
  key_ptr ca_key(EVP_EC_gen("P-256"));
  if (!ca_key) return false;
  // Validity starts a day back, so the certificate is already valid on creation. Serial 1 is the
  // authority's; the identities take 2 to 5.
  cert_ptr ca_cert = make_cert(ca_key.get(), {"corvane test CA", -day, 30 * day, nullptr, true, 1},
                               nullptr, nullptr);
  if (!ca_cert) return false;
  ca.ca_pem = pem_of(ca_cert.get(), nullptr);
  ca.ca_file = ca.dir / "ca.crt";
  const char* const loopback = "IP:127.0.0.1,DNS:localhost";
  // The failing cases differ from "good" in one respect each: "expired" ran from two days ago
  // until yesterday, "wrong-host" names only other.example, and "self-signed" has no issuer.
  return write_file(ca.ca_file, ca.ca_pem) &&
         make_identity(ca.good, ca.dir, "good", {"localhost", -day, 30 * day, loopback, false, 2},
                       ca_cert.get(), ca_key.get()) &&
         make_identity(ca.expired, ca.dir, "expired",
                       {"localhost", -2 * day, -day, loopback, false, 3}, ca_cert.get(),
                       ca_key.get()) &&
         make_identity(ca.wrong_host, ca.dir, "wrong-host",
                       {"other.example", -day, 30 * day, "DNS:other.example", false, 4},
                       ca_cert.get(), ca_key.get()) &&
         make_identity(ca.self_signed, ca.dir, "self-signed",
                       {"localhost", -day, 30 * day, loopback, false, 5}, nullptr, nullptr);
}

// Owns the files for the life of the process.
struct ca_holder {
  tls_test_ca ca;
  ca_holder() { ca.ok = make_all(ca); }
  ~ca_holder() {
    std::error_code ec;
    if (!ca.dir.empty()) fs::remove_all(ca.dir, ec);
  }
  ca_holder(const ca_holder&) = delete;
  ca_holder& operator=(const ca_holder&) = delete;
};

}  // namespace

const tls_test_ca& tls_fixture() {
  // A function-local static is initialised once even when threads race here. Its destructor runs
  // at normal exit but not after _exit, so a forked child leaving that way does not delete the
  // parent's files.
  static const ca_holder holder;
  return holder.ca;
}

}  // namespace corvane::testing
