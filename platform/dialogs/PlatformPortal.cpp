/*
 * Asks the XDG desktop portal for a file dialog over a private session bus connection and turns
 * its answer into local paths. PlatformPortalChooseWith finds the bus address, connects, predicts
 * the request handle and subscribes to it, then sends the call with its options written by
 * OptionWriter. One loop then awaits both the method reply and the later Response signal, polling
 * the cancel callback between waits, and ReadUris converts the chosen URIs. Trouble before the bus
 * is usable, or an error reply naming a missing service, comes back as kChooserUnavailable, and
 * later trouble as kChooserFailed. The caller's path list is written only on success.
 */
#include "platform/dialogs/PlatformPortal.h"

#include "platform/PlatformIdentifier.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kChooserInterface = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
// The method call itself answers at once (the dialog answers by signal);
// the bus may first have to start the portal.
constexpr int kCallTimeoutMs = 10000;
// Longest wait for bus traffic in one round, and so roughly the longest a cancel goes unnoticed
// while the dialog is idle.
constexpr int kPortalPollMs = 100;

// Owns a private connection and closes it at the end.
class Connection
{
public:
    explicit Connection(const PlatformDBus* dbus) : fDBus(dbus) {}
    // A private connection must be closed before its last reference is dropped; libdbus treats the
    // reverse order as an error. Messages are declared after the connection in the caller, so they
    // are released first.
    ~Connection()
    {
        if (fConnection != nullptr) {
            fDBus->connection_close(fConnection);
            fDBus->connection_unref(fConnection);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Call once, before Get is used. On false the object may still hold a connection, when opening
    // worked but registering did not; the destructor handles both cases.
    bool Open(const std::string& address)
    {
        DBusError error;
        fDBus->error_init(&error);
        fConnection = fDBus->connection_open_private(address.c_str(), &error);
        if (fConnection == nullptr) {
            fDBus->error_free(&error);
            return false;
        }
        // A lost bus must not end the host.
        fDBus->connection_set_exit_on_disconnect(fConnection, FALSE);
        // A privately opened connection has not yet introduced itself to the bus. Registering does
        // that and obtains the unique name from which the caller builds the request handle.
        const bool registered = fDBus->bus_register(fConnection, &error) == TRUE;
        fDBus->error_free(&error);
        return registered;
    }
    DBusConnection* Get() const { return fConnection; }

private:
    const PlatformDBus* fDBus;
    DBusConnection* fConnection = nullptr;
};

// Owns one reference to a message, whether newly created or popped from the queue. A null message
// is allowed: Get then returns null, which callers read as out of memory or an empty queue.
// Strings read from the message point into it and last only as long as this object.
class Message
{
public:
    Message(const PlatformDBus* dbus, DBusMessage* message) : fDBus(dbus), fMessage(message) {}
    ~Message()
    {
        if (fMessage != nullptr)
            fDBus->message_unref(fMessage);
    }
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    DBusMessage* Get() const { return fMessage; }

private:
    const PlatformDBus* fDBus;
    DBusMessage* fMessage;
};

// Appends a{sv} entries; every failure (out of memory) sticks in fOk.
class OptionWriter
{
public:
    OptionWriter(const PlatformDBus* dbus, DBusMessageIter* array) : fDBus(dbus), fArray(array) {}

    void String(const char* key, const std::string& value)
    {
        DBusMessageIter entry, variant;
        if (!Open(key, "s", &entry, &variant))
            return;
        // libdbus takes the address of the value, which for a string means the address of a char
        // pointer, hence the named local.
        const char* text = value.c_str();
        fOk = fOk && fDBus->message_iter_append_basic(&variant, DBUS_TYPE_STRING, &text);
        Close(&entry, &variant);
    }
    void Bool(const char* key, bool value)
    {
        DBusMessageIter entry, variant;
        if (!Open(key, "b", &entry, &variant))
            return;
        // A D-Bus boolean is read as four bytes, so the C++ bool is widened first; passing its own
        // address would read past it.
        dbus_bool_t flag = value ? TRUE : FALSE;
        fOk = fOk && fDBus->message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &flag);
        Close(&entry, &variant);
    }
    // A byte string with its terminating NUL (the portal's file-name form).
    void Bytes(const char* key, const std::string& value)
    {
        DBusMessageIter entry, variant, bytes;
        if (!Open(key, "ay", &entry, &variant))
            return;
        fOk = fOk && fDBus->message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "y", &bytes);
        if (fOk) {
            const char* data = value.c_str();
            // The length counts the terminating NUL: "/tmp" goes out as five bytes. An array of
            // bytes is used because a file name need not be valid UTF-8, which a D-Bus string must
            // be.
            fOk = fDBus->message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &data,
                                                         int(value.size() + 1));
            // The array is closed even when the append failed, and the earlier failure is kept by
            // the trailing fOk. The call stands first so that it is not short-circuited away.
            fOk = fDBus->message_iter_close_container(&variant, &bytes) && fOk;
        }
        Close(&entry, &variant);
    }
    void Filters(const std::vector<PlatformFileFilter>& filters)
    {
        DBusMessageIter entry, variant, list;
        if (!Open("filters", "a(sa(us))", &entry, &variant))
            return;
        fOk =
            fOk && fDBus->message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "(sa(us))", &list);
        if (fOk) {
            for (const PlatformFileFilter& filter : filters)
                AppendFilter(&list, filter);
            fOk = fDBus->message_iter_close_container(&variant, &list) && fOk;
        }
        Close(&entry, &variant);
    }
    // Uses the same record layout as one element of Filters, written straight into the variant
    // without an array around it.
    void CurrentFilter(const PlatformFileFilter& filter)
    {
        DBusMessageIter entry, variant;
        if (!Open("current_filter", "(sa(us))", &entry, &variant))
            return;
        AppendFilter(&variant, filter);
        Close(&entry, &variant);
    }
    bool Ok() const { return fOk; }

private:
    // Starts one key and variant pair and leaves both iterators open for the value. On false the
    // caller must write nothing and must not call Close. After an earlier failure it does nothing,
    // so a sequence of writes needs only one Ok check at the end.
    bool Open(const char* key, const char* signature, DBusMessageIter* entry,
              DBusMessageIter* variant)
    {
        if (!fOk)
            return false;
        fOk = fDBus->message_iter_open_container(fArray, DBUS_TYPE_DICT_ENTRY, nullptr, entry) &&
              fDBus->message_iter_append_basic(entry, DBUS_TYPE_STRING, &key) &&
              fDBus->message_iter_open_container(entry, DBUS_TYPE_VARIANT, signature, variant);
        return fOk;
    }
    void Close(DBusMessageIter* entry, DBusMessageIter* variant)
    {
        // After a failure the containers are abandoned, inner before outer, because a half-written
        // one cannot be closed properly. The message is then unfit to send, which Ok reports.
        if (!fOk) {
            fDBus->message_iter_abandon_container_if_open(entry, variant);
            fDBus->message_iter_abandon_container_if_open(fArray, entry);
            return;
        }
        fOk = fDBus->message_iter_close_container(entry, variant) &&
              fDBus->message_iter_close_container(fArray, entry);
    }
    // Writes one (label, patterns) record. A filter labelled "Images" with extensions png and jpg
    // becomes ("Images", [(0, "*.png"), (0, "*.jpg")]), where kind 0 marks a glob pattern. Once
    // fOk is false nothing more is appended.
    void AppendFilter(DBusMessageIter* into, const PlatformFileFilter& filter)
    {
        DBusMessageIter record, patterns;
        const char* label = filter.label.c_str();
        fOk = fOk && fDBus->message_iter_open_container(into, DBUS_TYPE_STRUCT, nullptr, &record) &&
              fDBus->message_iter_append_basic(&record, DBUS_TYPE_STRING, &label) &&
              fDBus->message_iter_open_container(&record, DBUS_TYPE_ARRAY, "(us)", &patterns);
        if (!fOk)
            return;
        std::vector<std::string> globs;
        for (const std::string& extension : filter.extensions)
            globs.push_back("*." + extension);
        // A filter without extensions means every file, so it gets one catch-all pattern instead
        // of an empty list that would match nothing.
        if (globs.empty())
            globs.push_back("*");
        for (const std::string& glob : globs) {
            DBusMessageIter pattern;
            dbus_uint32_t kindGlob = 0;
            const char* text = glob.c_str();
            fOk = fOk &&
                  fDBus->message_iter_open_container(&patterns, DBUS_TYPE_STRUCT, nullptr,
                                                     &pattern) &&
                  fDBus->message_iter_append_basic(&pattern, DBUS_TYPE_UINT32, &kindGlob) &&
                  fDBus->message_iter_append_basic(&pattern, DBUS_TYPE_STRING, &text) &&
                  fDBus->message_iter_close_container(&patterns, &pattern);
        }
        fOk = fOk && fDBus->message_iter_close_container(&record, &patterns) &&
              fDBus->message_iter_close_container(into, &record);
    }

    const PlatformDBus* fDBus;
    DBusMessageIter* fArray;
    bool fOk = true;
};

// "uris" of the results a{sv}: kChooserChosen with the paths, or failed for
// anything but an array of file URIs within the limits.
int ReadUris(const PlatformDBus* dbus, DBusMessageIter* results, std::vector<std::string>* paths)
{
    if (dbus->message_iter_get_arg_type(results) != DBUS_TYPE_ARRAY ||
        dbus->message_iter_get_element_type(results) != DBUS_TYPE_DICT_ENTRY)
        return kChooserFailed;
    DBusMessageIter entries;
    dbus->message_iter_recurse(results, &entries);
    // Paths are gathered here and moved out only at the end, so a failure halfway leaves the
    // caller's list as it was.
    std::vector<std::string> found;
    bool seen = false;
    for (; dbus->message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY;
         dbus->message_iter_next(&entries)) {
        DBusMessageIter entry, variant;
        dbus->message_iter_recurse(&entries, &entry);
        if (dbus->message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING)
            return kChooserFailed;
        const char* key = nullptr;
        dbus->message_iter_get_basic(&entry, &key);
        // Other result keys are skipped without looking at their values, so additional entries do
        // no harm.
        if (std::strcmp(key, "uris") != 0)
            continue;
        // A second "uris" entry makes the answer ambiguous and fails it, as does a value that is
        // not a variant.
        if (seen || !dbus->message_iter_next(&entry) ||
            dbus->message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT)
            return kChooserFailed;
        seen = true;
        dbus->message_iter_recurse(&entry, &variant);
        if (dbus->message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY ||
            dbus->message_iter_get_element_type(&variant) != DBUS_TYPE_STRING)
            return kChooserFailed;
        DBusMessageIter uris;
        dbus->message_iter_recurse(&variant, &uris);
        // Counts the URI text as received, before percent-decoding shortens it.
        std::size_t bytes = 0;
        for (; dbus->message_iter_get_arg_type(&uris) == DBUS_TYPE_STRING;
             dbus->message_iter_next(&uris)) {
            const char* uri = nullptr;
            dbus->message_iter_get_basic(&uris, &uri);
            std::string path;
            bytes += std::strlen(uri);
            // One bad URI rejects the whole answer, so the caller never gets a partial selection.
            // The count is tested before adding: 10000 paths pass and the next one fails.
            if (found.size() >= kChooserMaxPaths || bytes > kChooserMaxReplyBytes ||
                !PlatformPathFromFileURI(uri, &path))
                return kChooserFailed;
            found.push_back(std::move(path));
        }
    }
    // Covers both a missing "uris" key and an empty array, keeping the promise that kChooserChosen
    // comes with at least one path.
    if (found.empty())
        return kChooserFailed;
    *paths = std::move(found);
    return kChooserChosen;
}

// Separates "no portal or no file chooser in it", where another back end may work, from errors of
// a chooser that is there. A null name counts as the latter.
bool IsMissingService(const char* errorName)
{
    static const char* const kMissing[] = {
        DBUS_ERROR_SERVICE_UNKNOWN, DBUS_ERROR_NAME_HAS_NO_OWNER, DBUS_ERROR_UNKNOWN_METHOD,
        DBUS_ERROR_UNKNOWN_OBJECT,  DBUS_ERROR_UNKNOWN_INTERFACE, DBUS_ERROR_NO_SERVER,
    };
    if (errorName == nullptr)
        return false;
    for (const char* missing : kMissing)
        if (std::strcmp(errorName, missing) == 0)
            return true;
    return false;
}

// Narrows the subscription to Response signals from a single request object, so that the bus does
// not deliver those of other dialogs.
std::string MatchRule(const std::string& handle)
{
    return "type='signal',interface='" + std::string(kRequestInterface) +
           "',member='Response',path='" + handle + "'";
}

// Gives a name for one request, such as "vaxo123456_0". The low 24 bits of the random number vary
// it between processes, while the atomic counter keeps concurrent calls within this process apart
// even if two draws are equal. It uses only letters, digits and underscores because it becomes an
// element of an object path.
std::string NewToken()
{
    static std::atomic<unsigned> counter{0};
    std::uint32_t random = 0;
    p_platform_random_bytes(&random, sizeof random);
    return "vaxo" + std::to_string(random & 0xFFFFFFu) + "_" +
           std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
}

// Asks the portal to take the dialog down, without waiting for an answer.
void CloseRequest(const PlatformDBus* dbus, DBusConnection* connection, const std::string& handle)
{
    Message close(dbus, dbus->message_new_method_call(kPortalName, handle.c_str(),
                                                      kRequestInterface, "Close"));
    if (close.Get() == nullptr)
        return;
    dbus->message_set_no_reply(close.Get(), TRUE);
    dbus->connection_send(connection, close.Get(), nullptr);
    // The caller destroys the connection right after this, so the queued message must be written
    // out now or it would be lost. If the dialog call itself is still queued, it goes out first,
    // in order.
    dbus->connection_flush(connection);
}

bool PortalCancelled(const PlatformChooserCancel& cancel)
{
    // An empty std::function would throw when called, so it is tested first and counts as "not
    // cancelled".
    return cancel && cancel();
}

} // namespace

// Returns an address for connecting, or an empty string when there is no usable bus. The
// environment variable wins; without it, the socket named "bus" in the runtime folder is tried, so
// XDG_RUNTIME_DIR=/run/user/1000 gives "unix:path=/run/user/1000/bus".
std::string PlatformSessionBusAddress(const PlatformDBus* dbus)
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && address[0] != '\0') {
        // An "autolaunch:" address would start a bus (and an X11 helper)
        // for us: only an existing bus is used.
        if (std::strstr(address, "autolaunch:") != nullptr)
            return {};
        return address;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/')
        return {};
    const std::string socketPath = std::string(runtime) + "/bus";
    struct stat info;
    // Checks for an existing socket, so a session without a bus is recognised before any
    // connection attempt.
    if (stat(socketPath.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return {};
    // Bus addresses reserve characters such as commas and semicolons, so the path is escaped. The
    // result is allocated by libdbus and has to go back through its own free function.
    char* escaped = dbus->address_escape_value(socketPath.c_str());
    if (escaped == nullptr)
        return {};
    std::string result = std::string("unix:path=") + escaped;
    dbus->free(escaped);
    return result;
}

int PlatformPortalChooseWith(const PlatformDBus* dbus, const PlatformFileChooserRequest& request,
                             std::vector<std::string>* paths, const PlatformChooserCancel& cancel)
{
    if (dbus == nullptr)
        return kChooserUnavailable;
    const std::string address = PlatformSessionBusAddress(dbus);
    if (address.empty())
        return kChooserUnavailable;
    Connection connection(dbus);
    if (!connection.Open(address))
        return kChooserUnavailable;
    DBusConnection* bus = connection.Get();

    // The handle the portal will use: subscribing before the call means a
    // quick answer cannot slip past us.
    const char* unique = dbus->bus_get_unique_name(bus);
    if (unique == nullptr)
        return kChooserUnavailable;
    // The portal derives the handle from the caller's unique name without its colon and with dots
    // as underscores. For ":1.42" and token "vaxo7_0" it ends in "/request/1_42/vaxo7_0".
    std::string sender = unique[0] == ':' ? unique + 1 : unique;
    for (char& c : sender)
        if (c == '.')
            c = '_';
    const std::string token = NewToken();
    std::string handle = std::string(kPortalPath) + "/request/" + sender + "/" + token;
    // With no error argument this does not wait for the bus. Messages leave in the order they were
    // queued, so the subscription still reaches the bus ahead of the call below.
    dbus->bus_add_match(bus, MatchRule(handle).c_str(), nullptr);

    // A folder request takes precedence over the save bit. Kind 1 is a save dialog, kind 5 (save
    // and folder) opens a folder chooser through OpenFile, and kind 8 opens several files.
    const bool save =
        (request.kind & kChooserSave) != 0 && (request.kind & kChooserFolderMask) != kChooserFolder;
    const bool folder = (request.kind & kChooserFolderMask) == kChooserFolder;
    Message call(dbus, dbus->message_new_method_call(kPortalName, kPortalPath, kChooserInterface,
                                                     save ? "SaveFile" : "OpenFile"));
    if (call.Get() == nullptr)
        return kChooserFailed;
    {
        DBusMessageIter args, options;
        dbus->message_iter_init_append(call.Get(), &args);
        // Room for "x11:", sixteen hexadecimal digits and the NUL, 21 characters at most. Window
        // 0x3a00007 becomes "x11:3a00007"; without a parent window the string stays empty.
        char parent[32] = "";
        if (request.parentWindow != 0)
            std::snprintf(parent, sizeof parent, "x11:%llx",
                          static_cast<unsigned long long>(request.parentWindow));
        const char* parentText = parent;
        const char* title = request.title.c_str();
        if (!dbus->message_iter_append_basic(&args, DBUS_TYPE_STRING, &parentText) ||
            !dbus->message_iter_append_basic(&args, DBUS_TYPE_STRING, &title) ||
            !dbus->message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &options))
            return kChooserFailed;
        OptionWriter writer(dbus, &options);
        // Must be the token used in the predicted handle, or the subscription made above would
        // listen on the wrong path.
        writer.String("handle_token", token);
        writer.Bool("modal", true);
        if (!save) {
            // Only one folder can be chosen: kind 12 (folder and multiple) still sends false here.
            writer.Bool("multiple", !folder && (request.kind & kChooserMultiple) != 0);
            writer.Bool("directory", folder);
        }
        if (!folder && !request.filters.empty()) {
            writer.Filters(request.filters);
            // Preselects the first filter, passing the same object as in the list so that the two
            // records are identical.
            writer.CurrentFilter(request.filters.front());
        }
        if (!request.directory.empty())
            writer.Bytes("current_folder", request.directory);
        if (save && !request.saveName.empty())
            writer.String("current_name", request.saveName);
        // Closed before the writer is checked, so the array does not stay open when an option
        // failed.
        const bool closed = dbus->message_iter_close_container(&args, &options);
        if (!writer.Ok() || !closed)
            return kChooserFailed;
    }

    // The call is sent without blocking: its reply is awaited in the same
    // loop as the answer, so a cancel is seen at once even while a portal
    // is still being started by the bus.
    dbus_uint32_t serial = 0;
    if (!dbus->connection_send(bus, call.Get(), &serial))
        return kChooserFailed;
    const auto replyDeadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kCallTimeoutMs);
    // Ends the deadline once the portal has accepted the call. From then on the user may take as
    // long as they like, and only an answer, a cancel or a lost bus ends the wait.
    bool replied = false;

    while (!PortalCancelled(cancel)) {
        if (!replied && std::chrono::steady_clock::now() > replyDeadline)
            return kChooserFailed;
        if (!dbus->connection_read_write(bus, kPortalPollMs))
            return kChooserFailed; // the bus went away
        // Empties the queue before waiting again. One read can bring in several messages, and the
        // next wait watches the socket, not what is already queued.
        for (;;) {
            Message message(dbus, dbus->connection_pop_message(bus));
            if (message.Get() == nullptr)
                break;
            const int type = dbus->message_get_type(message.Get());
            // The serial ties the reply to our call. Anything else falls through to the signal
            // test, so a Response that arrives before the reply is still accepted if its path is
            // the predicted handle.
            if (!replied &&
                (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) &&
                dbus->message_get_reply_serial(message.Get()) == serial) {
                if (type == DBUS_MESSAGE_TYPE_ERROR)
                    return IsMissingService(dbus->message_get_error_name(message.Get()))
                               ? kChooserUnavailable
                               : kChooserFailed;
                DBusMessageIter answer;
                const char* returned = nullptr;
                if (!dbus->message_iter_init(message.Get(), &answer) ||
                    dbus->message_iter_get_arg_type(&answer) != DBUS_TYPE_OBJECT_PATH)
                    return kChooserFailed;
                dbus->message_iter_get_basic(&answer, &returned);
                // Older portals choose the handle themselves.
                if (handle != returned) {
                    // Copied while the message still owns the text. From here the Response test
                    // and CloseRequest both use the new handle.
                    handle = returned;
                    dbus->bus_add_match(bus, MatchRule(handle).c_str(), nullptr);
                }
                replied = true;
                continue;
            }
            if (!dbus->message_is_signal(message.Get(), kRequestInterface, "Response"))
                continue;
            const char* path = dbus->message_get_path(message.Get());
            // A Response for another request is skipped and the wait goes on.
            if (path == nullptr || handle != path)
                continue;
            DBusMessageIter answer;
            if (!dbus->message_iter_init(message.Get(), &answer) ||
                dbus->message_iter_get_arg_type(&answer) != DBUS_TYPE_UINT32)
                return kChooserFailed;
            // Starts as a failure code, so only a value actually read as 0 counts as success. 0
            // means chosen, 1 means the user cancelled, and anything else is reported as failed.
            dbus_uint32_t response = 2;
            dbus->message_iter_get_basic(&answer, &response);
            if (response == 1)
                return kChooserCancelled;
            // Also steps on to the results dictionary, which ReadUris expects as the current
            // argument; a missing one is a failure.
            if (response != 0 || !dbus->message_iter_next(&answer))
                return kChooserFailed;
            return ReadUris(dbus, &answer, paths);
        }
    }
    // Reached only when the cancel callback answered true, as the other outcomes return from
    // inside the loop.
    CloseRequest(dbus, bus, handle);
    return kChooserCancelled;
}

// Supplies the D-Bus function table; a null one comes back as kChooserUnavailable.
int PlatformPortalChoose(const PlatformFileChooserRequest& request, std::vector<std::string>* paths,
                         const PlatformChooserCancel& cancel)
{
    return PlatformPortalChooseWith(PlatformDBusGet(), request, paths, cancel);
}
