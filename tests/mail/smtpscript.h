// The server's side of an SMTP dialogue, for the scripted servers of the mail tests.
#pragma once

#include "scriptedserver.h"

// Greets and accepts EHLO (or, when `ehloReply` refuses it, HELO), MAIL FROM and RCPT TO, then
// reads DATA and answers nothing yet.
inline void answerUpToData(ScriptedConnection &c, const QByteArray &ehloReply = "250 hello\r\n")
{
    c.send("220 scripted ESMTP\r\n");
    c.readUntil("\r\n");
    c.send(ehloReply);
    if (ehloReply.startsWith('5')) {
        c.readUntil("HELO");
        c.send("250 hello\r\n");
    }
    c.readUntil("MAIL FROM");
    c.send("250 ok\r\n");
    c.readUntil("RCPT TO");
    c.send("250 ok\r\n");
    c.readUntil("DATA\r\n");
}

// Keeps the connection open until the client ends it.
inline void waitForClose(ScriptedConnection &c)
{
    c.readUntil("never sent", 60000);
}
