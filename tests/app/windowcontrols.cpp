// The main window's controls found by their names.
#include "windowcontrols.h"

namespace {

// findChild() searches the whole tree below the window for both the object name and the type, so a
// control that was renamed and one that changed its class are both reported as missing. T comes
// from the field passed in.
template <typename T> void find(QWidget &window, T *&control, const char *name)
{
    control = window.findChild<T *>(QString::fromLatin1(name));
    if (!control)
        qFatal("The main window has no control %s", name);
}

} // namespace

WindowControls controls(QWidget &window)
{
    // Starts with all pointers null, so a field added to the struct stays null until it gets its
    // own line below.
    WindowControls c{};
// Uses one word as both field and object name, so the two cannot drift apart.
#define SITELARK_FIND(name) find(window, c.name, #name)
    SITELARK_FIND(TUrl);
    SITELARK_FIND(TLocal);
    SITELARK_FIND(SendURL);
    SITELARK_FIND(ReceiveURL);
    SITELARK_FIND(Busy);
    SITELARK_FIND(BComputeLocal);
    SITELARK_FIND(BComputeURL);
    SITELARK_FIND(BrwBrowse1);
    SITELARK_FIND(BHostList);
    SITELARK_FIND(BviewLocal);
    SITELARK_FIND(BEditLocal);
    SITELARK_FIND(BViewURL);
    SITELARK_FIND(Label1);
    SITELARK_FIND(Label2);
    SITELARK_FIND(Status);
    SITELARK_FIND(Memo1);
    SITELARK_FIND(Pcomment);
    SITELARK_FIND(Fichiers1);
    SITELARK_FIND(Options1);
    SITELARK_FIND(Help1);
    SITELARK_FIND(PublishSite1);
    SITELARK_FIND(Quit1);
    SITELARK_FIND(Proxies1);
    SITELARK_FIND(Equivalences1);
    SITELARK_FIND(Hostlist1);
    SITELARK_FIND(Log);
    SITELARK_FIND(BrowserandEditor1);
    SITELARK_FIND(Authentifition1);
    SITELARK_FIND(SecureConnections1);
    SITELARK_FIND(AboutSITElark2);
    SITELARK_FIND(HelpIndex1);
    SITELARK_FIND(MailBugs1);
#undef SITELARK_FIND
    return c;
}
