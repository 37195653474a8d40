// Adds a test's certificate authority to the user's Root store, or removes it:
//   tawnlit_test_root_ca add|remove <certificate.pem>
// Under wine this is the store that WinHTTP trusts; the store is written when
// it is closed.
#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// HCERTSTORE is a void pointer, so a unique_ptr<void> with this deleter can own the store and
// close it on each way out of wmain.
struct StoreCloser {
    void operator()(void* store) const { ::CertCloseStore(static_cast<HCERTSTORE>(store), 0); }
};
struct CertificateFreer {
    void operator()(const CERT_CONTEXT* certificate) const { ::CertFreeCertificateContext(certificate); }
};

// Reads the thread's last error, so it has to be called before any other Windows call can replace
// that value. It returns the exit code 1 for wmain to pass on.
int fail(const char* what) {
    std::fprintf(stderr, "tawnlit_test_root_ca: %s failed (error %lu)\n", what, ::GetLastError());
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Wrong usage exits with 2, a failed step with 1, and success with 0.
    if (argc != 3 || (std::wstring(argv[1]) != L"add" && std::wstring(argv[1]) != L"remove")) {
        std::fprintf(stderr, "usage: tawnlit_test_root_ca add|remove <certificate.pem>\n");
        return 2;
    }
    const bool add = std::wstring(argv[1]) == L"add";
    // A file that cannot be opened leaves pem empty, which is caught below.
    std::ifstream file(argv[2], std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The first call has no buffer and only measures: it sets size to the number of bytes the
    // decoded certificate needs. The second call fills the buffer.
    DWORD size = 0;
    if (pem.empty() || !::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                                               nullptr, &size, nullptr, nullptr)) {
        return fail("reading the certificate");
    }
    std::vector<BYTE> der(size);
    if (!::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                                &size, nullptr, nullptr)) {
        return fail("decoding the certificate");
    }
    const std::unique_ptr<const CERT_CONTEXT, CertificateFreer> certificate(
        ::CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(), size));
    if (!certificate) {
        return fail("CertCreateCertificateContext");
    }
    // Declared after the certificate, the store is closed before the certificate is freed.
    const std::unique_ptr<void, StoreCloser> store(::CertOpenStore(
        CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root"));
    if (!store) {
        return fail("CertOpenStore");
    }
    if (add) {
        // Replacing an existing entry lets the same certificate be added repeatedly without an
        // error.
        if (!::CertAddCertificateContextToStore(store.get(), certificate.get(), CERT_STORE_ADD_REPLACE_EXISTING,
                                                nullptr)) {
            return fail("CertAddCertificateContextToStore");
        }
        return 0;
    }
    // Deleting needs the store's own context, not the one made from the file, so the matching
    // entry is looked up first. It gets no CertificateFreer, which would free it a second time.
    const CERT_CONTEXT* found = ::CertFindCertificateInStore(store.get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                             CERT_FIND_EXISTING, certificate.get(), nullptr);
    // CertDeleteCertificateFromStore frees the context it is given.
    if (found != nullptr && !::CertDeleteCertificateFromStore(found)) {
        return fail("CertDeleteCertificateFromStore");
    }
    // A certificate that was not in the store counts as removed, so remove can be repeated too.
    return 0;
}
