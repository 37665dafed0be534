#pragma once
// Throwaway P-256 release keys for the tests: the public half as the console's key line, and signatures
// in the fixed-width r‖s form that the release tooling produces.
#include <QByteArray>
#include <QString>

class TestReleaseKey {
public:
    TestReleaseKey();
    ~TestReleaseKey();
    TestReleaseKey(const TestReleaseKey&) = delete;
    TestReleaseKey& operator=(const TestReleaseKey&) = delete;

    QString PublicKeyLine() const;              // Base64 DER SubjectPublicKeyInfo
    QString Sign(const QString& payload) const; // Base64 r‖s

private:
    struct evp_pkey_st* key_ = nullptr;
};
