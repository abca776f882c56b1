/*
 * Starts a private message bus and then plays the desktop's file chooser on it. TestSessionBus
 * spawns the daemon and takes its address from a pipe; a FakePortal built from that address claims
 * the portal's name and hands its connection to a serving thread. There each call is turned into a
 * PortalRequest, stored, and answered with a method reply and then a Response signal, as far as
 * the PortalScript lets it. The test reads copies of the records through a mutex. Constructors
 * report no failure themselves, so Running() has to be checked before the address is used, and
 * Ready() before requests are sent.
 */
#pragma once

// A D-Bus session bus of the test's own (dbus-daemon with a minimal
// configuration in a temporary folder) and a file-chooser service on it
// that owns org.freedesktop.portal.Desktop, records each request and
// answers it as scripted. The process environment points at the test bus
// while a TestSessionBus lives (set it before any thread reads the
// environment) and is restored afterwards, so the machine's own session
// bus is never touched.

#include "platform/dialogs/PlatformDBus.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace test_support
{

// Tries each $PATH folder in turn and stops at the first one with an executable of that name.
inline bool HaveProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string list = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // With "/usr/bin:/bin" (13 characters) the first pass ends at 8 and the next starts at 9; that
    // one ends at 13, so start becomes 14 and the loop is over.
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string candidate = list.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Every early return in the constructor leaves fAddress empty and the environment as it was, so a
// failed start shows only in Running().
class TestSessionBus
{
public:
    TestSessionBus()
    {
        if (!HaveProgram("dbus-daemon"))
            return;
        const std::string config = fFolder.At("session.conf");
        const std::string socketPath = fFolder.At("bus");
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before the daemon reads it. The own="*" rule is what lets FakePortal
        // claim the portal's name.
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path="
            << socketPath
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";
        const std::string configArgument = "--config-file=" + config;
        // The daemon prints its address once it listens: the socket file
        // alone appears a moment before connections are accepted.
        char* argv[] = {
            const_cast<char*>("dbus-daemon"),     const_cast<char*>(configArgument.c_str()),
            const_cast<char*>("--nofork"),        const_cast<char*>("--nopidfile"),
            const_cast<char*>("--print-address"), nullptr};
        int ends[2];
        // Close-on-exec keeps the pipe's original ends out of the daemon. The dup2 below makes a
        // copy on descriptor 1 without that flag, so the daemon's output is the only writer left
        // in it.
        if (pipe2(ends, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&fDaemon, "dbus-daemon", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // With this copy open the read below would never see the end of the output if the daemon
        // quit early.
        close(ends[1]);
        if (spawned != 0) {
            // After a failed spawn the pid is unspecified; 0 keeps the destructor from signalling
            // some other process.
            fDaemon = 0;
            close(ends[0]);
            return;
        }
        std::string printed;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The address may come in pieces, so reading goes on until a newline. Polling in slices of
        // 100 ms lets the 10 s limit be checked even when nothing is printed.
        while (printed.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd entry{ends[0], POLLIN, 0};
            if (poll(&entry, 1, 100) <= 0)
                continue;
            char chunk[256];
            const ssize_t got = read(ends[0], chunk, sizeof chunk);
            if (got <= 0)
                break;
            printed.append(chunk, std::size_t(got));
        }
        close(ends[0]);
        // Without a whole line the address can't be trusted to be complete. The daemon may still
        // run; fDaemon is set, so the destructor ends it.
        if (printed.find('\n') == std::string::npos)
            return;
        fAddress = printed.substr(0, printed.find('\n'));
        fBusEnv.emplace("DBUS_SESSION_BUS_ADDRESS", fAddress.c_str());
        // A null value unsets the variable: D-Bus clients may otherwise look for the user's own
        // bus in that folder.
        fRuntimeEnv.emplace("XDG_RUNTIME_DIR", nullptr);
    }
    ~TestSessionBus()
    {
        // The old environment comes back before the daemon ends, so the variables do not name a
        // dead bus. Waiting for the daemon reaps it and lets fFolder, destroyed after this body,
        // remove the socket's folder with no one using it.
        fBusEnv.reset();
        fRuntimeEnv.reset();
        if (fDaemon > 0) {
            kill(fDaemon, SIGTERM);
            int status = 0;
            waitpid(fDaemon, &status, 0);
        }
    }
    TestSessionBus(const TestSessionBus&) = delete;
    TestSessionBus& operator=(const TestSessionBus&) = delete;

    bool Running() const { return !fAddress.empty(); }
    const std::string& Address() const { return fAddress; }

private:
    TempFolder fFolder{"vaxo-bus"};
    pid_t fDaemon = 0;
    std::string fAddress;
    std::optional<ScopedEnv> fBusEnv;
    std::optional<ScopedEnv> fRuntimeEnv;
};

// What the fake portal answers to each request.
struct PortalScript {
    // kNoAnswer: the call is answered, the dialog never; kNoReply: not even
    // the call.
    enum Shape { kUris, kUrisAsString, kNoAnswer, kNoReply };
    // Sent unchanged as the first argument of the Response signal.
    std::uint32_t response = 0;
    // kUris sends the whole list, an empty one too; kUrisAsString sends only the first entry, or
    // an empty text when there is none.
    std::vector<std::string> uris;
    // kUrisAsString puts a plain string where the caller expects an array of strings, to test how
    // it takes a result of the wrong type.
    Shape shape = kUris;
};

// One request as the fake portal saw it.
struct PortalRequest {
    std::string method; // "OpenFile" or "SaveFile"
    std::string parentWindow;
    std::string title;
    // Becomes the last part of the request's handle path; empty when the caller sent none.
    std::string handleToken;
    // No value means the option was missing or not a boolean, which a test can tell from an
    // explicit false.
    std::optional<bool> multiple, directory, modal;
    std::optional<std::string> currentName;
    std::optional<std::string> currentFolder; // without its NUL
    bool folderHasNul = false;
    std::vector<std::pair<std::string, std::vector<std::string>>> filters;
    std::optional<std::string> currentFilter; // its label
};

// The constructor's thread uses the connection until the serving thread starts, and again only
// after that thread is joined. In between, the test reaches just the two guarded lists and fReady,
// which no longer changes.
class FakePortal
{
public:
    FakePortal(const std::string& address, PortalScript script) : fScript(std::move(script))
    {
        fDBus = PlatformDBusGet();
        if (fDBus == nullptr)
            return;
        DBusError error;
        fDBus->error_init(&error);
        // A private connection is not shared with the code under test in the same process, and it
        // may be closed here. It has to be registered with the bus before it can ask for a name.
        fConnection = fDBus->connection_open_private(address.c_str(), &error);
        if (fConnection != nullptr) {
            // Losing the bus must not end the test process; Serve sees a failed read and returns
            // instead.
            fDBus->connection_set_exit_on_disconnect(fConnection, FALSE);
            if (fDBus->bus_register(fConnection, &error) &&
                fDBus->bus_request_name(fConnection, "org.freedesktop.portal.Desktop",
                                        DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                        &error) == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
                fReady = true;
        }
        fDBus->error_free(&error);
        if (fReady)
            fThread = std::thread([this] { Serve(); });
    }
    ~FakePortal()
    {
        // The thread looks at the flag between reads that wait 20 ms at most, so the join is
        // short. It must come before the close, as the thread uses the connection.
        fStop.store(true);
        if (fThread.joinable())
            fThread.join();
        if (fConnection != nullptr) {
            fDBus->connection_close(fConnection);
            fDBus->connection_unref(fConnection);
        }
    }
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    bool Ready() const { return fReady; }
    std::vector<PortalRequest> Requests()
    {
        std::lock_guard<std::mutex> guard(fMutex);
        return fRequests;
    }
    int RequestCount()
    {
        std::lock_guard<std::mutex> guard(fMutex);
        return int(fRequests.size());
    }
    // Request.Close calls, by handle path.
    std::vector<std::string> Closed()
    {
        std::lock_guard<std::mutex> guard(fMutex);
        return fClosed;
    }

private:
    void Serve()
    {
        while (!fStop.load()) {
            // One read may bring several messages, so the inner loop empties the queue before the
            // next wait. A popped message belongs to this code and is released after Handle.
            if (!fDBus->connection_read_write(fConnection, 20))
                return;
            while (DBusMessage* message = fDBus->connection_pop_message(fConnection)) {
                Handle(message);
                fDBus->message_unref(message);
            }
        }
    }

    // Turns a unique bus name into a path element: ":1.42" gives "1_42". A null name or one
    // without the leading colon gives an empty text.
    static std::string Escaped(const char* sender)
    {
        std::string name = sender != nullptr && sender[0] == ':' ? sender + 1 : "";
        for (char& c : name)
            if (c == '.')
                c = '_';
        return name;
    }

    // The iterator must stand on a string. The text it yields belongs to the message, so it is
    // copied before the message is released.
    std::string String(DBusMessageIter* iter)
    {
        const char* text = "";
        fDBus->message_iter_get_basic(iter, &text);
        return text;
    }

    // Type is tested before key, so a known option sent with the wrong type is ignored and its
    // field stays unset.
    void ReadOption(PortalRequest* request, const std::string& key, DBusMessageIter* variant)
    {
        const int type = fDBus->message_iter_get_arg_type(variant);
        if (type == DBUS_TYPE_BOOLEAN) {
            // D-Bus writes a boolean as 32 bits, so a C++ bool would be too small here.
            dbus_bool_t flag = FALSE;
            fDBus->message_iter_get_basic(variant, &flag);
            if (key == "multiple")
                request->multiple = flag != FALSE;
            else if (key == "directory")
                request->directory = flag != FALSE;
            else if (key == "modal")
                request->modal = flag != FALSE;
        } else if (type == DBUS_TYPE_STRING) {
            if (key == "handle_token")
                request->handleToken = String(variant);
            else if (key == "current_name")
                request->currentName = String(variant);
        } else if (type == DBUS_TYPE_ARRAY && key == "current_folder") {
            DBusMessageIter bytes;
            fDBus->message_iter_recurse(variant, &bytes);
            const char* data = nullptr;
            int count = 0;
            fDBus->message_iter_get_fixed_array(&bytes, &data, &count);
            std::string folder(data, std::size_t(count));
            // Only one trailing NUL is taken off: the five bytes of "/tmp" and its NUL give "/tmp"
            // and true, the four bytes alone give "/tmp" and false.
            request->folderHasNul = !folder.empty() && folder.back() == '\0';
            if (request->folderHasNul)
                folder.pop_back();
            request->currentFolder = folder;
        } else if (type == DBUS_TYPE_ARRAY && key == "filters") {
            DBusMessageIter list;
            fDBus->message_iter_recurse(variant, &list);
            for (; fDBus->message_iter_get_arg_type(&list) == DBUS_TYPE_STRUCT;
                 fDBus->message_iter_next(&list))
                request->filters.push_back(ReadFilter(&list));
        } else if (type == DBUS_TYPE_STRUCT && key == "current_filter") {
            request->currentFilter = ReadFilter(variant).first;
        }
    }

    // Reads a label followed by an array of (kind, pattern) records: ("Audio", [(0, "*.wav")])
    // gives "Audio" with the one pattern "*.wav". The kind is skipped unread.
    std::pair<std::string, std::vector<std::string>> ReadFilter(DBusMessageIter* record)
    {
        std::pair<std::string, std::vector<std::string>> filter;
        DBusMessageIter fields, patterns;
        fDBus->message_iter_recurse(record, &fields);
        filter.first = String(&fields);
        fDBus->message_iter_next(&fields);
        fDBus->message_iter_recurse(&fields, &patterns);
        for (; fDBus->message_iter_get_arg_type(&patterns) == DBUS_TYPE_STRUCT;
             fDBus->message_iter_next(&patterns)) {
            DBusMessageIter pattern;
            fDBus->message_iter_recurse(&patterns, &pattern);
            fDBus->message_iter_next(&pattern); // the kind: 0, a glob
            filter.second.push_back(String(&pattern));
        }
        return filter;
    }

    // Runs on the serving thread. Messages other than the three known calls are dropped without a
    // reply.
    void Handle(DBusMessage* message)
    {
        const char* kRequest = "org.freedesktop.portal.Request";
        if (fDBus->message_is_method_call(message, kRequest, "Close")) {
            std::lock_guard<std::mutex> guard(fMutex);
            fClosed.push_back(fDBus->message_get_path(message));
            return;
        }
        const char* kChooser = "org.freedesktop.portal.FileChooser";
        const bool open = fDBus->message_is_method_call(message, kChooser, "OpenFile");
        if (!open && !fDBus->message_is_method_call(message, kChooser, "SaveFile"))
            return;
        PortalRequest request;
        request.method = open ? "OpenFile" : "SaveFile";
        DBusMessageIter args, options;
        fDBus->message_iter_init(message, &args);
        // The arguments are read in their fixed order: parent window, title, then the dictionary
        // of options, each entry a key and a variant.
        request.parentWindow = String(&args);
        fDBus->message_iter_next(&args);
        request.title = String(&args);
        fDBus->message_iter_next(&args);
        fDBus->message_iter_recurse(&args, &options);
        for (; fDBus->message_iter_get_arg_type(&options) == DBUS_TYPE_DICT_ENTRY;
             fDBus->message_iter_next(&options)) {
            DBusMessageIter entry, variant;
            fDBus->message_iter_recurse(&options, &entry);
            const std::string key = String(&entry);
            fDBus->message_iter_next(&entry);
            fDBus->message_iter_recurse(&entry, &variant);
            ReadOption(&request, key, &variant);
        }
        // Sender ":1.42" with token "t1" gives a path ending in "/request/1_42/t1". The caller can
        // work it out the same way and listen for the signal before it calls.
        const std::string handle = "/org/freedesktop/portal/desktop/request/" +
                                   Escaped(fDBus->message_get_sender(message)) + "/" +
                                   request.handleToken;
        {
            // Stored before anything is sent, so a test that has its answer also finds the
            // request, and even an unanswered call is recorded.
            std::lock_guard<std::mutex> guard(fMutex);
            fRequests.push_back(request);
        }
        if (fScript.shape == PortalScript::kNoReply)
            return;
        DBusMessage* reply = fDBus->message_new_method_return(message);
        const char* path = handle.c_str();
        DBusMessageIter out;
        fDBus->message_iter_init_append(reply, &out);
        fDBus->message_iter_append_basic(&out, DBUS_TYPE_OBJECT_PATH, &path);
        // The connection keeps its own reference to a queued message, so ours is dropped at once.
        fDBus->connection_send(fConnection, reply, nullptr);
        fDBus->message_unref(reply);
        // Queued after the reply on the same connection, so the caller learns the handle first and
        // gets the result second. The flush then writes out both.
        if (fScript.shape != PortalScript::kNoAnswer)
            SendResponse(handle);
        fDBus->connection_flush(fConnection);
    }

    // Emits the signal from the request's handle path, with the response number and a dictionary
    // holding the single key "uris".
    void SendResponse(const std::string& handle)
    {
        DBusMessage* signal =
            fDBus->message_new_signal(handle.c_str(), "org.freedesktop.portal.Request", "Response");
        DBusMessageIter out, results, entry, variant, list;
        fDBus->message_iter_init_append(signal, &out);
        fDBus->message_iter_append_basic(&out, DBUS_TYPE_UINT32, &fScript.response);
        fDBus->message_iter_open_container(&out, DBUS_TYPE_ARRAY, "{sv}", &results);
        fDBus->message_iter_open_container(&results, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        const char* key = "uris";
        fDBus->message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        if (fScript.shape == PortalScript::kUrisAsString) {
            fDBus->message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &variant);
            const char* uri = fScript.uris.empty() ? "" : fScript.uris.front().c_str();
            fDBus->message_iter_append_basic(&variant, DBUS_TYPE_STRING, &uri);
        } else {
            fDBus->message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
            fDBus->message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &list);
            for (const std::string& uri : fScript.uris) {
                const char* text = uri.c_str();
                fDBus->message_iter_append_basic(&list, DBUS_TYPE_STRING, &text);
            }
            fDBus->message_iter_close_container(&variant, &list);
        }
        // Containers must be closed from the innermost outwards, each with the parent it was
        // opened in; the array, if there was one, is already closed.
        fDBus->message_iter_close_container(&entry, &variant);
        fDBus->message_iter_close_container(&results, &entry);
        fDBus->message_iter_close_container(&out, &results);
        fDBus->connection_send(fConnection, signal, nullptr);
        fDBus->message_unref(signal);
    }

    // Null when PlatformDBusGet gives nothing; fConnection then stays null too, and the destructor
    // makes no call through it.
    const PlatformDBus* fDBus = nullptr;
    DBusConnection* fConnection = nullptr;
    // Read by the serving thread without the lock, which holds only as long as nothing changes it
    // after construction.
    PortalScript fScript;
    bool fReady = false;
    std::atomic<bool> fStop{false};
    std::thread fThread;
    std::mutex fMutex; // guards fRequests and fClosed
    std::vector<PortalRequest> fRequests;
    std::vector<std::string> fClosed;
};

} // namespace test_support
