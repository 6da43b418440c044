#include "shell/Info.h"

namespace kr::shell {

namespace {

constexpr TLinkMach kQueries[] = {
    LINKMACH_GETVERSIONINFO, LINKMACH_GETBRIDGETYPE,     LINKMACH_GETMODULETYPE,
    LINKMACH_GETTIMEDATE,    LINKMACH_GETACTIVETP,       LINKMACH_GETINOUTTP,
    LINKMACH_GETPSUVOLTAGE,  LINKMACH_GETSYSTEMTEMP,     LINKMACH_GETSYSTEMHUMIDITY,
    LINKMACH_GETGSMOPERATOR, LINKMACH_GETGSMSIGNAL,      LINKMACH_GETCALLPOINTMEMORY,
    LINKMACH_GETINCOMINGNUMBERSMEMORY, LINKMACH_GETENTRYCODEMEMORY, LINKMACH_GETNOOFDISPLAYMESSAGES,
    LINKMACH_GETMODELNUM,    LINKMACH_GETDFSEC1,
};

}  // namespace

bool readAllInformation(Session& session) {
    // The login queues some of these itself; asking all of them once it is done makes every
    // field come from this session whatever the login asked.
    for (TLinkMach m : kQueries) session.link().AddMachineCommand(m);
    return session.waitQueriesServed();
}

}  // namespace kr::shell
