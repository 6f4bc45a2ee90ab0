// Message records of the security extension: SecurityEventNotification and
// the certificate requests with their answers.
#pragma once

#include "Ocpp16Records.h"
#include "runtime/CertificateServices.h"

#include <cstdint>
#include <string>

struct _OCPP16_DATA_54_REQ {
    _OCPP16_MSG_HEADER head;
    char type[50] = {};
    char timestamp[32] = {}; // "yyyy-MM-ddThh:mm:ssZ"
    std::string techInfo;
};

// Answer codes.
enum : uint8_t { OCPP16_51_Accepted = 0, OCPP16_51_Failed = 1, OCPP16_51_Rejected = 2 };
enum : uint8_t { OCPP16_52_Accepted = 0, OCPP16_52_NotFound = 1 };
enum : uint8_t { OCPP16_53_Accepted = 0, OCPP16_53_Failed = 1, OCPP16_53_NotFound = 2 };

struct _OCPP16_DATA_51_REQ {
    int32_t certificateType = 0; // COcpp16Util::getCertificateType
    std::string certificate;
};

struct _OCPP16_DATA_52_REQ {
    int32_t certificateType = 0;
};

// Hash texts hold up to 128 characters (SHA-512 in hexadecimal); a received
// text longer than its field does not fit and never matches.
struct _OCPP16_DATA_53_REQ {
    int32_t hashAlgorithm = 0;
    char issuerNameHash[certsvc::kHashTextMax + 1] = {};
    char issuerKeyHash[certsvc::kHashTextMax + 1] = {};
    char serialNumber[certsvc::kSerialTextMax + 1] = {};
    bool fits = true;
};

// Positions of GetInstalledCertificateIds' hash data in the answer block.
constexpr int kBlock52IssuerNameHash = 71; // 128 bytes
constexpr int kBlock52IssuerKeyHash = 199; // 128 bytes
constexpr int kBlock52SerialNumber = 327; // 40 bytes
