#pragma once

#include <QWidget>
#include <string>

#include "platform/core/CertificateProbe.h"

class QLabel;
class QPushButton;
class Titlebar;

// The certificate a server presents now, shown so that the user can decide to
// trust exactly it for one account (after confirming), or remove the trust
// stored so far. Changes nothing by itself: the caller takes TrustedCertificate
// once the window has closed.
class FCertificate final : public QWidget {
    Q_OBJECT

public:
    // `trusted`: the fingerprint the account trusts now (empty for none).
    FCertificate(const CertificateInfo& info, const std::string& server,
                 const std::string& trusted);
    ~FCertificate() override;

    // Shows the window modally; returns once "close" (or Esc) closed it.
    void ShowCertificate();
    // 64 hex digits, or empty when no certificate is to be trusted.
    const std::string& TrustedCertificate() const { return m_trusted; }

    Titlebar* tb = nullptr;
    QLabel* lbl_Server = nullptr;
    QLabel* lbl_Subject = nullptr;
    QLabel* lbl_Issuer = nullptr;
    QLabel* lbl_ValidFrom = nullptr;
    QLabel* lbl_ValidUntil = nullptr;
    QLabel* lbl_Fingerprint = nullptr;
    QLabel* lbl_Checks = nullptr;
    QLabel* lbl_Trust = nullptr;
    QPushButton* cmd_Trust = nullptr;
    QPushButton* cmd_Remove = nullptr;
    QPushButton* cmd_Close = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildLayout(const std::string& server);
    void ShowTrust();
    void cmd_Trust_Click();
    void cmd_Remove_Click();

    CertificateInfo m_info;
    std::string m_trusted;
};

// Opens the window on the certificate and gives the fingerprint to trust
// afterwards (`trusted` when the user changed nothing).
std::string OpenCertificateWindow(const CertificateInfo& info, const std::string& server,
                                  const std::string& trusted);
