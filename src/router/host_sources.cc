/*
 * Finds where the static hosts are kept and reads them into one text for the parser.
 * findHostSource only chooses a source and does not test that it can be read; readHostSource then
 * fetches it, and a failure there is reported instead of trying the next source. dnsmasqFiles sets
 * the order in which dnsmasq's files are read, for the hosts and for the search for the lease file
 * alike.
 */
#include "router/host_sources.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "platform/command_runner.h"
#include "platform/directory.h"
#include "platform/file_text.h"
#include "router/firewall.h"

namespace {

// The firmware's list and OpenWrt's file are small; more than this is no such list.
constexpr std::size_t kLongestHostList = 4 * 1024 * 1024;

const std::vector<std::string> kNvramCommand = {"nvram", "get", "dhcpd_static"};

bool skippedByDnsmasq(std::string_view name) {
  // The length test keeps a file named just "#" in the list, since its one character would
  // otherwise count as both the first and the last mark.
  if (name.empty() || name.front() == '.' || name.back() == '~' ||
      (name.size() >= 2 && name.front() == '#' && name.back() == '#')) {
    return true;
  }
  for (const std::string_view suffix : {".dpkg-dist", ".dpkg-old", ".dpkg-new"}) {
    if (name.ends_with(suffix)) {
      return true;
    }
  }
  return false;
}

bool readNvram(std::string& text, std::string* error) {
  std::unique_ptr<CommandPipe> pipe = CommandPipe::program(kNvramCommand, ErrorOutput::kCapture);
  if (!pipe) {
    *error = "cannot start it";
    return false;
  }
  const bool whole = pipe->readOutput(text, kLongestHostList);
  pipe->discardOutput();
  const int status = pipe->close();
  // Output over the limit fails even when the program ended well, because a cut list would
  // silently lose hosts.
  if (!whole) {
    *error = "it printed more than " + std::to_string(kLongestHostList) + " bytes";
  } else if (!exitedCleanly(status)) {
    *error = "it failed with " + describeWaitStatus(status) + ": \"" +
             asOneLine(pipe->errorText()) + "\"";
  }
  return whole && exitedCleanly(status);
}

}  // namespace

std::vector<std::string> dnsmasqFiles(const std::string& conf, const std::string& dir) {
  std::vector<std::string> files;
  if (pathKind(conf) == PathKind::kFile) {
    files.push_back(conf);
  }
  std::optional<std::vector<std::string>> names = listDirectory(dir.c_str());
  if (!names) {
    return files;
  }
  // The order decides which line wins: dnsmasqLeaseFile keeps the last match, staticDevicesOf the
  // first entry. It is byte order, so "10.conf" comes before "9.conf".
  std::sort(names->begin(), names->end());
  for (const std::string& name : *names) {
    const std::string path = dir + "/" + name;
    if (!skippedByDnsmasq(name) && pathKind(path) == PathKind::kFile) {
      files.push_back(path);
    }
  }
  return files;
}

HostSource findHostSource(const std::optional<StaticHostsFile>& named, const SystemFiles& files) {
  HostSource source;
  if (named) {
    source = {HostSource::Kind::kFiles, named->form, named->path, {named->path}};
  } else if (isOnChildPath("nvram")) {
    source = {HostSource::Kind::kNvram, StaticHostForm::kNvram, "nvram get dhcpd_static", {}};
  } else if (pathKind(files.openWrtDhcp) != PathKind::kMissing) {
    // Anything at this path selects the OpenWrt form, even if it cannot be read later: the error
    // then shows, and dnsmasq's files are not tried in its place.
    source = {
        HostSource::Kind::kFiles, StaticHostForm::kOpenWrt, files.openWrtDhcp, {files.openWrtDhcp}};
  } else if (pathKind(files.dnsmasqConf) != PathKind::kMissing ||
             pathKind(files.dnsmasqDir) == PathKind::kDirectory) {
    source = {HostSource::Kind::kFiles, StaticHostForm::kDnsmasq,
              files.dnsmasqConf + " and " + files.dnsmasqDir,
              dnsmasqFiles(files.dnsmasqConf, files.dnsmasqDir)};
  }
  return source;
}

bool readHostSource(const HostSource& source, std::string& text, std::string* error) {
  text.clear();
  std::string why;
  if (source.kind == HostSource::Kind::kNvram) {
    if (!readNvram(text, &why)) {
      *error = "[" + source.name + "]: " + why;
      return false;
    }
    return true;
  }
  // Only a dnsmasq source can list several files. On false, text may still hold what earlier files
  // gave, so a caller must not use it.
  for (const std::string& file : source.files) {
    const bool read = source.form == StaticHostForm::kDnsmasq
                          ? readLinesStartingWith(file, "dhcp-host=", text, &why)
                          : readTextFile(file, text, kLongestHostList, &why);
    if (!read) {
      *error = "[" + file + "]: " + why;
      return false;
    }
  }
  return true;
}
