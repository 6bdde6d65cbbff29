#include "database/Connection.h"
#include "platform/termination.h"
#include "shell/Application.h"
#include "shell/Startup.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    // Before Qt or the database client start any thread: every thread inherits the mask.
    platform::holdTerminationRequests();
    int code = 0;
    {
        Application app(argc, argv);
        installMessageBoxes();
        code = executarVortalis(app);
    }
    // Everything of ours is closed (the log's last line, the lock). An attach given up on a silent
    // server would hold the client library's exit handlers for as long as the server stays silent:
    // the process then ends without them.
    if (db::attachGivenUpUnderWay()) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
