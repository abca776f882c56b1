// vaxo-preset-repository on the loopback interface, driven over raw HTTP:
// publications made by our own preset code go in, and the fetch's answer
// must come back byte for byte (checked with zlib directly) and read
// through our preset reader; every refused request leaves the store as it
// was.

#include "presets/PresetDB.h"
#include "presets/SynthPreset.h"

#include "tests/support/LoopbackHTTP.h"
#include "tests/support/PresetRepositoryServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using test_support::HTTPReply;

std::string Bytes(PBuffer const& buffer)
{
    return std::string(reinterpret_cast<char const*>(buffer.Data()),
                       static_cast<std::size_t>(buffer.Position()));
}

// A buffer holding `bytes`, positioned at `position` (its start, or its end
// for content to be packed).
PBuffer BufferOf(std::string const& bytes, bool atEnd)
{
    PBuffer buffer;
    if (!bytes.empty()) {
        EXPECT_EQ(buffer.MakeAvailable(static_cast<int>(bytes.size())), 0);
        std::memcpy(buffer.Data(), bytes.data(), bytes.size());
    }
    buffer.SetPosition(atEnd ? static_cast<int>(bytes.size()) : 0);
    return buffer;
}

std::string Word(std::uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

std::uint32_t WordAt(std::string const& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value =
            (value << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
    return value;
}

void SetWordAt(std::string& bytes, std::size_t offset, std::uint32_t value)
{
    bytes.replace(offset, 4, Word(value));
}

// A container put together here, so that its header can lie.
std::string RawContainer(std::uint32_t tag, std::uint32_t rawLength, std::string const& stream)
{
    return Word(tag) + Word(rawLength) + Word(static_cast<std::uint32_t>(stream.size())) + stream;
}

// The content of a container, inflated by zlib alone; empty with a failure
// when the header or the stream is not what it should be.
std::string Inflate(std::string const& container)
{
    if (container.size() < 12) {
        ADD_FAILURE() << "a container is at least 12 bytes";
        return {};
    }
    const std::uint32_t rawLength = WordAt(container, 4);
    EXPECT_EQ(WordAt(container, 8), container.size() - 12) << "packed length";
    std::string content(rawLength, '\0');
    uLongf produced = rawLength;
    const int status = uncompress(reinterpret_cast<Bytef*>(content.data()), &produced,
                                  reinterpret_cast<Bytef const*>(container.data() + 12),
                                  static_cast<uLong>(container.size() - 12));
    EXPECT_EQ(status, Z_OK);
    EXPECT_EQ(produced, rawLength);
    return content;
}

std::string FileText(std::string const& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class PresetRepositoryTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(StartServer()) << ServerLog(); }

    void TearDown() override
    {
        // Ended by SIGTERM, the server leaves with status 0.
        EXPECT_EQ(fServer.Stop(), 0) << ServerLog();
    }

    bool StartServer(std::vector<std::string> const& options = {})
    {
        return fServer.Start(fFolder.At("store"), fFolder.At("server.log"), options);
    }

    std::string ServerLog() const { return FileText(fFolder.At("server.log")); }

    // The content bytes of full 'PRST' records of presets by these names,
    // each carrying `dataBytes` bytes of sound data.
    std::string Records(std::vector<std::string> const& names, std::size_t dataBytes = 16)
    {
        PBuffer records;
        for (auto const& name : names) {
            SynthPreset preset;
            preset.name = PString(name.c_str());
            preset.author = PString("Two Words");
            preset.id = fWriter.GetUniquePresetID();
            for (std::size_t i = 0; i < dataBytes; ++i)
                preset.data += static_cast<unsigned char>(i * 7);
            fWriter.FlattenSynthPreset(preset, records, false);
        }
        return Bytes(records);
    }

    static std::string Container(std::string const& content,
                                 std::uint32_t tag = PresetDB::kExchangeContainerTag)
    {
        return Bytes(PresetDB::EncodePresetBuffer(BufferOf(content, true), tag));
    }

    HTTPReply Send(std::string const& method, std::string const& target, std::string const& body)
    {
        HTTPReply reply;
        EXPECT_EQ(test_support::Exchange(fServer.Port(), method, target, body, reply), 0)
            << method << " " << target;
        return reply;
    }

    HTTPReply Publish(std::string const& query, std::string const& body)
    {
        return Send("POST", "/presets?" + query, body);
    }

    // The fetch's answer, checked to be one 'B100' container.
    std::string Fetch()
    {
        const HTTPReply reply = Send("GET", "/presets", "");
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.Header("Content-Type"), "application/octet-stream");
        EXPECT_EQ(reply.body.compare(0, 4, "001B"), 0) << "the 'B100' tag, as Vaxo stores it";
        return reply.body;
    }

    // The names our reader finds in a fetch's answer, in its order.
    static std::vector<std::string> ReadNames(std::string const& answer)
    {
        PresetDB reader{PString()};
        PBuffer buffer = BufferOf(answer, false);
        EXPECT_EQ(reader.AddAllPresetsFromBuffer(reader.RootNode(), buffer,
                                                 PString(PresetDB::kOnlineSource)),
                  0);
        std::vector<std::string> names;
        for (int i = 0; i < reader.Presets().CountItems(); ++i)
            if (SynthPreset const* preset = reader.Presets().ItemAt(i))
                names.emplace_back(preset->name.String());
        return names;
    }

    // Every file of the store with its bytes.
    std::map<std::string, std::string> StoreFiles() const
    {
        std::map<std::string, std::string> files;
        std::error_code error;
        for (auto const& entry : std::filesystem::directory_iterator(fFolder.At("store"), error))
            files[entry.path().filename()] = FileText(entry.path());
        return files;
    }

    test_support::TempFolder fFolder{"vaxo-repository"};
    test_support::PresetRepositoryServer fServer;
    PresetDB fWriter{PString()};
};

TEST_F(PresetRepositoryTest, FetchAnswersEveryPublicationInOneContainerByMachineNumber)
{
    const std::string empty = Fetch();
    EXPECT_EQ(WordAt(empty, 4), 0u) << "nothing stored: a container of no content";
    EXPECT_TRUE(Inflate(empty).empty());
    EXPECT_TRUE(ReadNames(empty).empty());

    const std::string first = Records({"Alpha", "Beta"});
    const std::string second = Records({"Gamma"});
    const std::string firstBody = Container(first);
    const std::string secondBody = Container(second);
    EXPECT_EQ(Publish("id=1F&nm=Two_Words", firstBody).status, 200);
    EXPECT_EQ(Publish("id=9&nm=", secondBody).status, 200);

    // 9 before 0x1F: by number, not by text.
    const std::string answer = Fetch();
    EXPECT_EQ(Inflate(answer), second + first);
    EXPECT_EQ(ReadNames(answer), (std::vector<std::string>{"Gamma", "Alpha", "Beta"}));

    const auto files = StoreFiles();
    EXPECT_EQ(files.at("1F.b100"), firstBody) << "stored as received";
    EXPECT_EQ(files.at("9.b100"), secondBody);
    EXPECT_NE(files.at("1F.json").find("\"author\": \"Two_Words\""), std::string::npos)
        << files.at("1F.json");
}

TEST_F(PresetRepositoryTest, RepublishingReplacesAndAnEmptyContainerWithdraws)
{
    EXPECT_EQ(Publish("id=ABC&nm=a", Container(Records({"Old"}))).status, 200);
    EXPECT_EQ(Publish("id=ABC&nm=a", Container(Records({"New", "Newer"}))).status, 200);
    EXPECT_EQ(Publish("id=1F&nm=b", Container(Records({"Other"}))).status, 200);
    EXPECT_EQ(ReadNames(Fetch()), (std::vector<std::string>{"Other", "New", "Newer"}));

    EXPECT_EQ(Publish("id=ABC&nm=a", Container("")).status, 200);
    EXPECT_EQ(ReadNames(Fetch()), (std::vector<std::string>{"Other"}));
    auto files = StoreFiles();
    EXPECT_EQ(files.count("ABC.b100") + files.count("ABC.json"), 0u);
    // Withdrawing what is not there is no error and changes nothing.
    EXPECT_EQ(Publish("id=5&nm=", Container("")).status, 200);
    EXPECT_EQ(StoreFiles(), files);

    // The store outlives the server; a temporary file that a cut-off write
    // left behind is cleared at the next start.
    EXPECT_EQ(fServer.Stop(), 0);
    std::ofstream(fFolder.At("store/.tmp-cutoff")) << "half a publication";
    ASSERT_TRUE(StartServer()) << ServerLog();
    EXPECT_EQ(ReadNames(Fetch()), (std::vector<std::string>{"Other"}));
    EXPECT_EQ(StoreFiles(), files);
}

TEST_F(PresetRepositoryTest, MachineNumberHasOneUpperCaseFormAndAuthorIsCut)
{
    EXPECT_EQ(Publish("id=000abc&nm=Two_Words", Container(Records({"One"}))).status, 200);
    EXPECT_EQ(Publish("id=ABC&nm=" + std::string(70, 'x'), Container(Records({"Two"}))).status,
              200);
    EXPECT_EQ(Publish("id=0&nm=%C3%A9t%C3%A9%2B", Container(Records({"Zero"}))).status, 200);

    const auto files = StoreFiles();
    std::vector<std::string> names;
    for (auto const& file : files)
        names.push_back(file.first);
    EXPECT_EQ(names, (std::vector<std::string>{"0.b100", "0.json", "ABC.b100", "ABC.json"}));
    EXPECT_NE(files.at("ABC.json").find("\"author\": \"" + std::string(64, 'x') + "\""),
              std::string::npos)
        << files.at("ABC.json");
    EXPECT_NE(files.at("0.json").find("\"author\": \"\xC3\xA9t\xC3\xA9+\""), std::string::npos)
        << files.at("0.json");
    EXPECT_NE(files.at("0.json").find("\"query\": \"id=0&nm=%C3%A9t%C3%A9%2B\""), std::string::npos)
        << "the query as sent";
    EXPECT_EQ(ReadNames(Fetch()), (std::vector<std::string>{"Zero", "Two"}));
}

TEST_F(PresetRepositoryTest, RefusedRequestsChangeNothingOnDisk)
{
    const std::string kept = Container(Records({"Kept"}));
    ASSERT_EQ(Publish("id=1F&nm=a", kept).status, 200);
    const auto before = StoreFiles();

    const std::string records = Records({"Alpha", "Beta"});
    const std::string valid = Container(records);
    const std::string stream = valid.substr(12);
    const auto rawLength = static_cast<std::uint32_t>(records.size());
    const std::uint32_t exchange = PresetDB::kExchangeContainerTag;

    // A record's property list ends where reading it ends; its length field
    // must agree, or a reader and the server would part ways.
    std::string shiftedList = records;
    SetWordAt(shiftedList, 4, WordAt(shiftedList, 4) - 4);
    SetWordAt(shiftedList, 8, WordAt(shiftedList, 8) + 4);
    std::string longData = records;
    SetWordAt(longData, 8, WordAt(longData, 8) + 1);
    // The old record: its data runs to the end of whatever follows it.
    const std::string oldRecord = Word(PresetDB::kOldRecordTag) + records.substr(12);

    struct Case {
        const char* name;
        std::string target;
        std::string body;
        int status;
    };
    const std::string query = "/presets?id=1F&nm=a";
    const std::vector<Case> cases = {
        {"not a container", query, "just some bytes, no container", 400},
        {"preset-file tag", query, Container(records, PresetDB::kFileContainerTag), 400},
        {"garbage stream", query, RawContainer(exchange, 64, std::string(40, '\x5A')), 400},
        {"truncated container", query, valid.substr(0, valid.size() - 3), 400},
        {"raw length too large", query, RawContainer(exchange, rawLength + 1, stream), 400},
        {"raw length too small", query, RawContainer(exchange, rawLength - 1, stream), 400},
        {"bytes after the container", query, valid + "x", 400},
        {"junk after the records", query, Container(records + "junk"), 400},
        {"record data beyond the content", query, Container(longData), 400},
        {"list length disagrees", query, Container(shiftedList), 400},
        {"old record", query, Container(oldRecord), 400},
        {"content above 16 MiB", query, RawContainer(exchange, 17u << 20, stream), 413},
        {"id with a path", "/presets?id=../x&nm=a", valid, 400},
        {"id of nine digits", "/presets?id=123456789&nm=a", valid, 400},
        {"empty id", "/presets?id=&nm=a", valid, 400},
        {"no id", "/presets?nm=a", valid, 400},
        {"id twice", "/presets?id=1F&id=2F", valid, 400},
        {"another path", "/presets/1F?id=1F", valid, 404},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Send("POST", c.target, c.body).status, c.status) << ServerLog();
        EXPECT_EQ(StoreFiles(), before);
    }

    HTTPReply reply;
    // Above the body limit (4 MiB): answered without the body being sent.
    ASSERT_EQ(test_support::ExchangeRaw(
                  fServer.Port(),
                  "POST " + query + " HTTP/1.1\r\nHost: x\r\nContent-Length: 5000000\r\n\r\n",
                  reply),
              0);
    EXPECT_EQ(reply.status, 413);
    ASSERT_EQ(
        test_support::ExchangeRaw(fServer.Port(), "POST " + query + " HTTP/1.0\r\n\r\n", reply), 0);
    EXPECT_EQ(reply.status, 411);
    EXPECT_EQ(Send("PUT", "/presets", valid).status, 405);
    EXPECT_EQ(Send("DELETE", "/presets?id=1F", "").status, 405);
    EXPECT_EQ(Send("GET", "/", "").status, 404);
    EXPECT_EQ(StoreFiles(), before);
    EXPECT_EQ(ReadNames(Fetch()), (std::vector<std::string>{"Kept"}));
}

TEST_F(PresetRepositoryTest, FullStoreRefusesOnlyWhatWouldOverfillIt)
{
    ASSERT_EQ(fServer.Stop(), 0);
    ASSERT_TRUE(StartServer({"--max-store", "3000"})) << ServerLog();
    const std::string large = Records({"Large"}, 2000);
    ASSERT_GT(large.size(), 1500u);

    EXPECT_EQ(Publish("id=A&nm=", Container(large)).status, 200);
    EXPECT_EQ(Publish("id=B&nm=", Container(Records({"Also large"}, 2000))).status, 507);
    // A machine's own earlier publication does not count against it.
    EXPECT_EQ(Publish("id=A&nm=", Container(Records({"Larger"}, 2500))).status, 200);
    EXPECT_EQ(Publish("id=B&nm=", Container(Records({"Small"}, 10))).status, 200);
    EXPECT_EQ(ReadNames(Fetch()), (std::vector<std::string>{"Larger", "Small"}));
}

TEST_F(PresetRepositoryTest, SilentClientsDoNotHoldUpOthers)
{
    // Two connections that never send and one whose body stalls: served one
    // after the other, they would hold the server past the exchange's limit.
    std::vector<int> connections;
    for (int i = 0; i < 3; ++i) {
        connections.push_back(test_support::ConnectLoopback(fServer.Port()));
        ASSERT_GE(connections.back(), 0);
    }
    const std::string partial =
        "POST /presets?id=1F HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nabc";
    ASSERT_EQ(write(connections.back(), partial.data(), partial.size()),
              static_cast<ssize_t>(partial.size()));

    EXPECT_EQ(Publish("id=2&nm=", Container(Records({"Through"}))).status, 200);
    EXPECT_EQ(ReadNames(Fetch()), (std::vector<std::string>{"Through"}));
    for (int connection : connections)
        close(connection);
}

// Connections that each sent the first byte of a request and then hold on,
// as a client sending a byte every few seconds does.
std::vector<int> HoldSlowConnections(int port, int count)
{
    std::vector<int> connections;
    for (int i = 0; i < count; ++i) {
        const int connection = test_support::ConnectLoopback(port);
        EXPECT_GE(connection, 0) << "connection " << i;
        if (connection < 0)
            break;
        EXPECT_EQ(send(connection, "G", 1, MSG_NOSIGNAL), 1);
        connections.push_back(connection);
    }
    return connections;
}

// Sends `start`, then one more byte every `pause` for as long as the server
// neither answers nor closes, at most `limit`; then reads what the server
// sent until it closes. What arrived, possibly nothing.
std::string TrickleUntilAnswered(int port, std::string const& start,
                                 std::chrono::milliseconds pause, std::chrono::milliseconds limit)
{
    const int connection = test_support::ConnectLoopback(port);
    if (connection < 0)
        return {};
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t next = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd descriptor{connection, POLLIN, 0};
        if (poll(&descriptor, 1, static_cast<int>(pause.count())) > 0)
            break;
        const char byte = next < start.size() ? start[next] : 'a';
        if (send(connection, &byte, 1, MSG_NOSIGNAL) != 1)
            break;
        ++next;
    }
    while (std::chrono::steady_clock::now() < deadline + std::chrono::seconds(2)) {
        pollfd descriptor{connection, POLLIN, 0};
        if (poll(&descriptor, 1, 500) <= 0)
            break;
        char buffer[4096];
        const ssize_t count = recv(connection, buffer, sizeof buffer, 0);
        if (count <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(count));
    }
    close(connection);
    return received;
}

TEST_F(PresetRepositoryTest, SlowClientsHoldOnlyTheirOwnConnections)
{
    // At the default limit: 64 clients in the middle of their request line
    // leave room for everyone else, who is answered at once.
    const std::vector<int> slow = HoldSlowConnections(fServer.Port(), 64);
    ASSERT_EQ(slow.size(), 64u);

    HTTPReply reply;
    // The bound only catches a server that waits for the slow clients.
    EXPECT_EQ(test_support::ExchangeRaw(fServer.Port(), "GET /presets HTTP/1.0\r\n\r\n", reply,
                                        std::chrono::seconds(5)),
              0);
    EXPECT_EQ(reply.status, 200) << ServerLog();
    EXPECT_EQ(Publish("id=2&nm=", Container(Records({"Through"}))).status, 200);
    EXPECT_EQ(ReadNames(Fetch()), (std::vector<std::string>{"Through"}));
    for (int connection : slow)
        close(connection);
}

TEST_F(PresetRepositoryTest, ConnectionPastTheLimitIsAnswered503WithRetryAfter)
{
    // The default limit, 128 connections, all held by slow clients.
    std::vector<int> slow = HoldSlowConnections(fServer.Port(), 128);
    ASSERT_EQ(slow.size(), 128u);

    for (const char* request : {"GET /presets HTTP/1.0\r\n\r\n", ""}) {
        SCOPED_TRACE(request);
        HTTPReply reply;
        EXPECT_EQ(
            test_support::ExchangeRaw(fServer.Port(), request, reply, std::chrono::seconds(5)), 0);
        EXPECT_EQ(reply.status, 503);
        EXPECT_FALSE(reply.Header("Retry-After").empty()) << reply.headers;
    }

    // Once the slow clients are gone, their places serve again.
    for (int connection : slow)
        close(connection);
    int status = 0;
    for (int attempt = 0; attempt < 50 && status != 200; ++attempt) {
        HTTPReply reply;
        (void)test_support::ExchangeRaw(fServer.Port(), "GET /presets HTTP/1.0\r\n\r\n", reply,
                                        std::chrono::seconds(5));
        status = reply.status;
        if (status != 200)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(status, 200) << ServerLog();
}

TEST_F(PresetRepositoryTest, TricklingRequestIsCutOffAtItsDeadline)
{
    ASSERT_EQ(fServer.Stop(), 0);
    ASSERT_TRUE(StartServer({"--request-seconds", "1", "--body-seconds", "1"})) << ServerLog();

    // A byte every 100 ms never lets a receive wait long, yet the request as
    // a whole runs out of time; head and body alike.
    const std::string body = Container(Records({"Slow"}));
    struct Case {
        const char* name;
        std::string start;
    };
    const std::vector<Case> cases = {
        {"request line", "GET /presets"},
        {"headers", "GET /presets HTTP/1.1\r\nX-Slow: "},
        {"body", "POST /presets?id=3&nm= HTTP/1.1\r\nContent-Length: " +
                     std::to_string(body.size() + 1000) + "\r\n\r\n" + body},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer = TrickleUntilAnswered(
            fServer.Port(), c.start, std::chrono::milliseconds(100), std::chrono::seconds(8));
        EXPECT_EQ(answer.compare(0, 13, "HTTP/1.0 408 "), 0) << answer << ServerLog();
    }
    EXPECT_EQ(ReadNames(Fetch()), std::vector<std::string>{});
}

} // namespace
