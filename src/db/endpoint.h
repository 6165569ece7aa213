#pragma once
// Where a pool connects: one record for both databases, so a host, port or
// password is never passed on as five loose texts in the wrong order. It holds
// a password: it has no printable form, and nothing logs it.

#include <QString>

namespace velmora::db {

struct Endpoint {
    QString host;
    int port = 0;
    QString user;
    QString password;
    QString database;
};

}  // namespace velmora::db
