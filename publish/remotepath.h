// A site file's path as a request names it (each segment percent-encoded) and as a person reads it.
#pragma once

#include <QByteArray>
#include <QString>

// `relativePath` ('/' between segments, bytes as the file system holds them) with every byte of
// each segment other than RFC 3986's unreserved ones percent-encoded; the '/' stay. UTF-8 names
// thus reach the server as the same UTF-8 bytes, and a blank as %20.
QByteArray encodeRemotePath(const QByteArray &relativePath);

// The URL of `relativePath` under `urlPrefix` (which ends in '/').
QByteArray remoteUrl(const QByteArray &urlPrefix, const QByteArray &relativePath);

// `relativePath` for a log line or a table: UTF-8 as it is, with control characters, bytes that
// are not UTF-8 and the backslash shown as "\xNN" (the backslash as "\\"), so that one path is
// always one line and two paths never read the same.
QString printablePath(const QByteArray &relativePath);
