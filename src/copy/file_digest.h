#pragma once

#include <openssl/evp.h>

#include <stop_token>
#include <string>

namespace keepstow {

// The digest of the kind given (EVP_sha256(), EVP_md5()) of the file's bytes, in lower-case
// hex. Throws FileError when the file cannot be read, RunStopped on a stop request.
std::string FileDigestHex(const std::string& path, const EVP_MD* kind, std::stop_token stop);

}  // namespace keepstow
