// A test certificate authority made at test time, with OpenSSL.
//
// One CA and the server identities the TLS tests need, on EC P-256 keys
// (quick to make): a good one signed by the CA for 127.0.0.1 and
// localhost, an expired one, one for another host only, and one that signs
// itself.  Each is held in memory as PEM text (for the loopback server)
// and written as PEM files into a temporary directory (for
// --ca-certificate, nginx and wget2).  Made once per test process, on
// first use; the directory is removed when the process ends.
#pragma once

#include <filesystem>
#include <string>

namespace corvane::testing {

// A server's certificate and private key.
struct tls_identity {
  std::string cert_pem;
  std::string key_pem;
  std::filesystem::path cert_file;
  std::filesystem::path key_file;
};

struct tls_test_ca {
  std::filesystem::path dir;      // where the files are
  std::string ca_pem;             // the CA certificate
  std::filesystem::path ca_file;  // the same, as a file: trust this to trust the servers below
  tls_identity good;              // SAN IP:127.0.0.1, DNS:localhost; valid now
  tls_identity expired;           // the same names; notAfter a day ago
  tls_identity wrong_host;        // SAN DNS:other.example only
  tls_identity self_signed;       // 127.0.0.1 and localhost, but signed by itself, not the CA
  bool ok = false;                // false when making them failed (the test reports it)
};

// The test CA of this process, made on the first call.
const tls_test_ca& tls_fixture();

}  // namespace corvane::testing
