// The signed digest checked with OpenSSL: the PKCS#7 SignedData structure is
// parsed by the library, the indirect-data content inside it by the
// library's DER reader, the file hashed with the algorithm the content
// names, and the signer's signature over the content verified (the
// signer's certificate is not checked against any trust store).
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>

#include <cstring>
#include <memory>

#include "package/package_chain.h"
#include "package/package_format.h"
#include "package/pe_layout.h"
#include "package/signature_digest.h"

namespace odflash {

namespace {

// The content type of a signed executable's SignedData.
constexpr char kIndirectDataOid[] = "1.3.6.1.4.1.311.2.1.4";

struct Pkcs7Free {
  void operator()(PKCS7* p) const { PKCS7_free(p); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free_all(b); }
};
struct AsnObjectFree {
  void operator()(ASN1_OBJECT* o) const { ASN1_OBJECT_free(o); }
};
struct MdContextFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

void SetDetail(std::string* detail, const std::string& text) {
  if (detail != nullptr) *detail = text;
}

// One DER element at *p (at most `left` bytes): its tag, and where its
// contents start and how long they are. *p moves behind the whole element.
bool NextElement(const unsigned char** p, long* left, int expected_tag,
                 const unsigned char** contents, long* length) {
  const unsigned char* start = *p;
  int tag = 0;
  int xclass = 0;
  const int flags = ASN1_get_object(p, length, &tag, &xclass, *left);
  if ((flags & 0x80) != 0 || (flags & 0x01) != 0) return false;  // error, or indefinite length
  if (xclass != V_ASN1_UNIVERSAL || tag != expected_tag) return false;
  const long header = static_cast<long>(*p - start);
  if (*length < 0 || *length > *left - header) return false;
  *contents = *p;
  *p += *length;
  *left -= header + *length;
  return true;
}

// SpcIndirectDataContent ::= SEQUENCE {
//   data          SEQUENCE { type OID, value ANY OPTIONAL },
//   messageDigest SEQUENCE { SEQUENCE { algorithm OID, parameters ANY OPTIONAL },
//                            digest OCTET STRING } }
// The algorithm and the digest, or false when the content is not that.
bool ReadIndirectData(const unsigned char* der, long size, std::unique_ptr<ASN1_OBJECT, AsnObjectFree>* algorithm,
                      const unsigned char** digest, long* digest_length) {
  const unsigned char* p = der;
  long left = size;
  const unsigned char* body = nullptr;
  long body_length = 0;
  if (!NextElement(&p, &left, V_ASN1_SEQUENCE, &body, &body_length)) return false;
  p = body;
  left = body_length;
  const unsigned char* skip = nullptr;
  long skip_length = 0;
  if (!NextElement(&p, &left, V_ASN1_SEQUENCE, &skip, &skip_length)) return false;
  const unsigned char* info = nullptr;
  long info_length = 0;
  if (!NextElement(&p, &left, V_ASN1_SEQUENCE, &info, &info_length)) return false;
  p = info;
  left = info_length;
  const unsigned char* algorithm_id = nullptr;
  long algorithm_id_length = 0;
  if (!NextElement(&p, &left, V_ASN1_SEQUENCE, &algorithm_id, &algorithm_id_length)) return false;
  if (!NextElement(&p, &left, V_ASN1_OCTET_STRING, digest, digest_length)) return false;

  const unsigned char* oid = algorithm_id;
  ASN1_OBJECT* object = d2i_ASN1_OBJECT(nullptr, &oid, algorithm_id_length);
  if (object == nullptr) return false;
  algorithm->reset(object);
  return true;
}

// The file's digest: everything in front of the certificate table, less the
// CheckSum field and the security directory entry.
bool HashFile(const EVP_MD* md, const uint8_t* data, const PeSignatureLayout& layout,
              unsigned char* out, unsigned int* out_length) {
  std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1) return false;
  const uint32_t checksum_end = layout.checksum_offset + kWordSize;
  const uint32_t entry_end = layout.security_entry_offset + sizeof(PeDataDirectory);
  return EVP_DigestUpdate(context.get(), data, layout.checksum_offset) == 1 &&
         EVP_DigestUpdate(context.get(), data + checksum_end,
                          layout.security_entry_offset - checksum_end) == 1 &&
         EVP_DigestUpdate(context.get(), data + entry_end, layout.table_offset - entry_end) == 1 &&
         EVP_DigestFinal_ex(context.get(), out, out_length) == 1;
}

}  // namespace

DigestCheck CheckSignatureDigest(const uint8_t* data, size_t size, const PeSignatureLayout& layout,
                                 std::string* detail) {
  const uint64_t table_end = uint64_t{layout.table_offset} + layout.table_size;
  const uint64_t body_end = uint64_t{layout.signed_data_offset} + layout.signed_data_size;
  if (!layout.has_security_entry || layout.signed_data_size == 0 || table_end > size ||
      body_end > table_end || layout.security_entry_offset + sizeof(PeDataDirectory) > layout.table_offset ||
      layout.checksum_offset + kWordSize > layout.security_entry_offset) {
    SetDetail(detail, "no signature in the file");
    return DigestCheck::kUnreadable;
  }

  const unsigned char* der = data + layout.signed_data_offset;
  std::unique_ptr<PKCS7, Pkcs7Free> p7(
      d2i_PKCS7(nullptr, &der, static_cast<long>(layout.signed_data_size)));
  ERR_clear_error();
  if (!p7 || !PKCS7_type_is_signed(p7.get()) || p7->d.sign == nullptr ||
      p7->d.sign->contents == nullptr) {
    SetDetail(detail, "the certificate table holds no readable PKCS#7 SignedData");
    return DigestCheck::kUnreadable;
  }
  PKCS7* contents = p7->d.sign->contents;
  char type[64] = {};
  OBJ_obj2txt(type, sizeof type, contents->type, 1);
  if (std::strcmp(type, kIndirectDataOid) != 0 || contents->d.other == nullptr ||
      contents->d.other->type != V_ASN1_SEQUENCE || contents->d.other->value.sequence == nullptr) {
    SetDetail(detail, FormatText("the signed content is of type %s, not a signed file's digest",
                                 type));
    return DigestCheck::kUnreadable;
  }
  const ASN1_STRING* sequence = contents->d.other->value.sequence;
  const unsigned char* content = ASN1_STRING_get0_data(sequence);
  const long content_length = ASN1_STRING_length(sequence);

  std::unique_ptr<ASN1_OBJECT, AsnObjectFree> algorithm;
  const unsigned char* signed_digest = nullptr;
  long signed_digest_length = 0;
  if (!ReadIndirectData(content, content_length, &algorithm, &signed_digest,
                        &signed_digest_length)) {
    SetDetail(detail, "the signed content does not hold a digest");
    return DigestCheck::kUnreadable;
  }
  const EVP_MD* md = EVP_get_digestbyobj(algorithm.get());
  char algorithm_name[64] = {};
  OBJ_obj2txt(algorithm_name, sizeof algorithm_name, algorithm.get(), 0);
  if (md == nullptr) {
    SetDetail(detail, FormatText("the digest algorithm %s is not known here", algorithm_name));
    return DigestCheck::kUnreadable;
  }

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  if (!HashFile(md, data, layout, digest, &digest_length)) {
    SetDetail(detail, "the file could not be hashed");
    return DigestCheck::kUnreadable;
  }
  if (static_cast<long>(digest_length) != signed_digest_length ||
      std::memcmp(digest, signed_digest, digest_length) != 0) {
    SetDetail(detail, FormatText("the file's %s digest is not the signed one: the file changed "
                                 "after signing", algorithm_name));
    return DigestCheck::kMismatch;
  }

  // The signer signed the content without its outer SEQUENCE header.
  const unsigned char* inner = content;
  long inner_left = content_length;
  const unsigned char* inner_body = nullptr;
  long inner_length = 0;
  if (!NextElement(&inner, &inner_left, V_ASN1_SEQUENCE, &inner_body, &inner_length)) {
    SetDetail(detail, "the signed content cannot be read");
    return DigestCheck::kUnreadable;
  }
  // The content goes in through a pass-through filter: handed a memory BIO
  // directly, the library copies it into a second one that it does not free
  // when the signer's digest algorithm is unknown (found by fuzzing).
  BIO* memory = BIO_new_mem_buf(inner_body, static_cast<int>(inner_length));
  std::unique_ptr<BIO, BioFree> memory_owner(memory);
  std::unique_ptr<BIO, BioFree> filter(BIO_new(BIO_f_null()));
  int verified = 0;
  if (memory != nullptr && filter) {
    BIO_push(filter.get(), memory_owner.release());
    verified = PKCS7_verify(p7.get(), nullptr, nullptr, filter.get(), nullptr, PKCS7_NOVERIFY);
  }
  ERR_clear_error();
  if (verified != 1) {
    SetDetail(detail, FormatText("the %s digest matches the file, but the signer's signature "
                                 "over it does not verify", algorithm_name));
    return DigestCheck::kSignatureBroken;
  }
  SetDetail(detail, FormatText("%s digest matches the file; the signer's signature is intact "
                               "(its certificate is not checked here)", algorithm_name));
  return DigestCheck::kMatches;
}

}  // namespace odflash
