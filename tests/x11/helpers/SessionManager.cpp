// A session manager for tests: speaks the X session management protocol (libSM over ICE) to the
// clients that connect, and ends the session when told. No Debian session manager can be driven
// from a test without its own desktop around it, so this one does only what a logout does.
//
// Standard output, one line per event: "SESSION_MANAGER=<address>" first (for the client's
// environment), then "registered", "save-yourself", "interact", "save-done <0|1>", "die",
// "closed". Standard input: the line "logout" asks every client to save for a shutdown; once a
// client has answered it is told to die.

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Client {
    SmsConn sms = nullptr;
    IceConn ice = nullptr;
};

std::vector<Client> g_clients;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

Bool acceptAnyHost(char*) { return True; }

Status registerClient(SmsConn sms, SmPointer, char* previousId) {
    char* id = previousId ? previousId : SmsGenerateClientID(sms);
    const Status ok = SmsRegisterClientReply(sms, id);
    if (!previousId) std::free(id);
    say("registered");
    return ok;
}

void interactRequest(SmsConn sms, SmPointer, int) {
    say("interact");
    SmsInteract(sms);
}

void interactDone(SmsConn, SmPointer, Bool) {}
void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
void phase2Request(SmsConn sms, SmPointer) { SmsSaveYourselfPhase2(sms); }

void saveYourselfDone(SmsConn sms, SmPointer, Bool success) {
    say(std::string("save-done ") + (success ? "1" : "0"));
    say("die");
    SmsDie(sms);
}

void closeConnection(SmsConn sms, SmPointer, int count, char** reasons) {
    SmFreeReasons(count, reasons);
    for (auto it = g_clients.begin(); it != g_clients.end(); ++it)
        if (it->sms == sms) {
            IceConn ice = it->ice;
            g_clients.erase(it);
            SmsCleanUp(sms);
            IceSetShutdownNegotiation(ice, False);
            IceCloseConnection(ice);
            break;
        }
    say("closed");
}

void setProperties(SmsConn, SmPointer, int count, SmProp** props) {
    for (int i = 0; i < count; ++i) SmFreeProperty(props[i]);
    std::free(props);
}

void deleteProperties(SmsConn, SmPointer, int count, char** names) {
    for (int i = 0; i < count; ++i) std::free(names[i]);
    std::free(names);
}

void getProperties(SmsConn sms, SmPointer) { SmsReturnProperties(sms, 0, nullptr); }

Status newClient(SmsConn sms, SmPointer, unsigned long* mask, SmsCallbacks* cb, char**) {
    std::memset(cb, 0, sizeof *cb);
    cb->register_client.callback = registerClient;
    cb->interact_request.callback = interactRequest;
    cb->interact_done.callback = interactDone;
    cb->save_yourself_request.callback = saveYourselfRequest;
    cb->save_yourself_phase2_request.callback = phase2Request;
    cb->save_yourself_done.callback = saveYourselfDone;
    cb->close_connection.callback = closeConnection;
    cb->set_properties.callback = setProperties;
    cb->delete_properties.callback = deleteProperties;
    cb->get_properties.callback = getProperties;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    IceConn ice = SmsGetIceConnection(sms);
    for (Client& c : g_clients)
        if (c.ice == ice) c.sms = sms;
    return 1;
}

}  // namespace

int main() {
    char error[256] = {};
    if (!SmsInitialize("quillvane-test", "1.0", newClient, nullptr, acceptAnyHost, sizeof error, error)) {
        std::fprintf(stderr, "SmsInitialize: %s\n", error);
        return 1;
    }
    int count = 0;
    IceListenObj* listeners = nullptr;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error) || count == 0) {
        std::fprintf(stderr, "IceListenForConnections: %s\n", error);
        return 1;
    }
    for (int i = 0; i < count; ++i) IceSetHostBasedAuthProc(listeners[i], acceptAnyHost);
    char* address = IceComposeNetworkIdList(count, listeners);
    say(std::string("SESSION_MANAGER=") + address);
    std::free(address);

    std::string input;
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({STDIN_FILENO, POLLIN, 0});
        for (int i = 0; i < count; ++i) fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
        const size_t firstClient = fds.size();
        const std::vector<Client> clients = g_clients;
        for (const Client& c : clients) fds.push_back({c.ice ? IceConnectionNumber(c.ice) : -1, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;

        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) return 0;  // the test ended
            input.append(buffer, size_t(n));
            size_t nl;
            while ((nl = input.find('\n')) != std::string::npos) {
                const std::string line = input.substr(0, nl);
                input.erase(0, nl + 1);
                if (line == "logout")
                    for (const Client& c : g_clients)
                        if (c.sms) {
                            say("save-yourself");
                            SmsSaveYourself(c.sms, SmSaveBoth, True, SmInteractStyleAny, False);
                        }
            }
        }
        for (int i = 0; i < count; ++i) {
            if (!(fds[size_t(i) + 1].revents & POLLIN)) continue;
            IceAcceptStatus status;
            IceConn ice = IceAcceptConnection(listeners[i], &status);
            if (!ice || status != IceAcceptSuccess) continue;
            // Until the ICE handshake is done; the protocol set-up then calls newClient.
            IceConnectStatus state;
            while ((state = IceConnectionStatus(ice)) == IceConnectPending)
                if (IceProcessMessages(ice, nullptr, nullptr) == IceProcessMessagesIOError) break;
            if (state != IceConnectAccepted) {
                IceSetShutdownNegotiation(ice, False);
                IceCloseConnection(ice);
                continue;
            }
            g_clients.push_back(Client{nullptr, ice});
        }
        for (size_t k = 0; k < clients.size(); ++k) {
            if (!(fds[firstClient + k].revents & (POLLIN | POLLHUP))) continue;
            IceConn ice = clients[k].ice;
            if (!ice) continue;
            if (IceProcessMessages(ice, nullptr, nullptr) != IceProcessMessagesSuccess) {
                for (auto it = g_clients.begin(); it != g_clients.end(); ++it)
                    if (it->ice == ice) {
                        if (it->sms) SmsCleanUp(it->sms);
                        g_clients.erase(it);
                        break;
                    }
                IceSetShutdownNegotiation(ice, False);
                IceCloseConnection(ice);
                say("closed");
            }
        }
    }
}
