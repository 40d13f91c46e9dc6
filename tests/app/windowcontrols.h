// The main window's controls found by their names, as a user's script reaches them.
#pragma once

// The full classes, as the generated form code gave them: scripts call their members.
#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

struct WindowControls
{
    QLineEdit *TUrl, *TLocal;
    QPushButton *SendURL, *ReceiveURL, *Busy;
    QPushButton *BComputeLocal, *BComputeURL, *BrwBrowse1, *BHostList;
    QPushButton *BviewLocal, *BEditLocal, *BViewURL;
    QLabel *Label1, *Label2, *Status;
    QPlainTextEdit *Memo1;
    QFrame *Pcomment;
    QMenu *Fichiers1, *Options1, *Help1;
    QAction *PublishSite1, *Quit1, *Proxies1, *Equivalences1, *Hostlist1, *Log, *BrowserandEditor1;
    QAction *Authentifition1, *SecureConnections1, *AboutSITElark2, *HelpIndex1, *MailBugs1;
};

// A control that is not found ends the program with its name: the script could not go on.
WindowControls controls(QWidget &window);
