// The central system's certificate requests: InstallCertificate,
// GetInstalledCertificateIds and DeleteCertificate over the two roots under
// "../cert/" (central system and manufacturer), each with at most one backup.
// The reader's handler does the file work and posts the answer on slot 0.
#pragma once

namespace ocpp16 {

// Installs the handlers in the reader and the answers in the writer.
void registerCertificates();

} // namespace ocpp16
