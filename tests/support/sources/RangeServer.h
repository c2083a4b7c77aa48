// The tests' HTTP server (range_server.py), started on 127.0.0.1 for one
// test and killed with it, and asked for its faults and counts over plain
// libcurl, independently of the reader under test.
#pragma once

#include <cpl_json.h>
#include <curl/curl.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

// Stats fills this by position, so a field added or moved here has to be added or moved there as
// well.
struct TServedRequest {
  std::string Method, Path, Range, Authorization, Payer, Token, Agent;
};

struct TServerStats {
  int Requests = 0, Tokens = 0;
  long long Bytes = 0;
  std::vector<TServedRequest> Log;
};

class TRangeServer {
 public:
  // Starts the script as a child process whose standard output is a pipe, then blocks until the
  // child prints its port as the first thing on it. Once the constructor returns, the port is
  // known and URLs can be built.
  explicit TRangeServer(const std::string& root, double delay = 0) {
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
    FPid = fork();
    if (FPid == 0) {
      dup2(ends[1], STDOUT_FILENO);
      close(ends[0]);
      const std::string wait = std::to_string(delay);
      execl(RANGE_SERVER_PYTHON, RANGE_SERVER_PYTHON, RANGE_SERVER_SCRIPT, root.c_str(), "--delay", wait.c_str(), nullptr);
      // Reached only when execl fails. The child ends without printing a port, which the parent
      // sees as the end of the pipe and reports; _exit keeps the child from running the test
      // program's exit handlers.
      _exit(127);
    }
    // While the parent held its own copy of the write end, a child that died early would never
    // bring the end of input, and the fscanf below would wait forever.
    close(ends[1]);
    FOutput = fdopen(ends[0], "r");
    if (std::fscanf(FOutput, "%d", &FPort) != 1) throw std::runtime_error("the range server did not start");
  }

  ~TRangeServer() {
    kill(FPid, SIGTERM);
    // Waits for the child to end, so no zombie process is left behind by each test.
    waitpid(FPid, nullptr, 0);
    std::fclose(FOutput);
  }

  int Port() const { return FPort; }
  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(FPort); }
  std::string Url(const std::string& path) const { return Origin() + path; }

  // The arguments go into the query unescaped, so they must hold no & or #. Fault("/B04.tif",
  // "drop", 2) asks for /_fault?path=/B04.tif&kind=drop&times=2.
  void Fault(const std::string& path, const std::string& kind, int times = -1) {
    Control("/_fault?path=" + path + "&kind=" + kind + "&times=" + std::to_string(times));
  }
  void Require(const std::string& header, const std::string& prefix = "") {
    Control("/_require?header=" + header + "&prefix=" + prefix);
  }
  void Reset() { Control("/_reset"); }

  // Asking does not raise the counts it returns, so a test can poll this and still compare
  // Requests exactly.
  TServerStats Stats() {
    const std::string json = Control("/_stats");
    CPLJSONDocument document;
    if (!document.LoadMemory(json)) throw std::runtime_error("unreadable statistics: " + json);
    const CPLJSONObject root = document.GetRoot();
    TServerStats stats{root.GetInteger("requests"), root.GetInteger("tokens"), root.GetLong("bytes"), {}};
    for (const CPLJSONObject& entry : root.GetArray("log")) {
      stats.Log.push_back({entry.GetString("method"), entry.GetString("path"), entry.GetString("range"),
                           entry.GetString("authorization"), entry.GetString("payer"), entry.GetString("token"),
                           entry.GetString("agent")});
    }
    return stats;
  }

 private:
  std::string Control(const std::string& pathAndQuery) {
    std::string body;
    CURL* easy = curl_easy_init();
    const std::string url = Url(pathAndQuery);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // The plus turns the lambda into a plain function pointer, which a variadic function such as
    // curl_easy_setopt needs. Returning anything but the number of bytes received would make
    // libcurl abort the transfer.
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
      static_cast<std::string*>(out)->append(data, size * count);
      return size * count;
    });
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    const CURLcode code = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    if (code != CURLE_OK) throw std::runtime_error("control request failed: " + url);
    return body;
  }

  pid_t FPid = -1;
  FILE* FOutput = nullptr;
  int FPort = 0;
};
