// The server list written for other programs.
#include "protocol/list_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

namespace px {

nlohmann::json ServerJson(const SERVER_NODE& node) {
    using nlohmann::json;
    // Only MAC slots whose six bytes are not all zero go into "macs", so the array lists just the
    // filled slots in slot order, while "mac" carries the record's own text unchanged.
    json macs = json::array();
    static const uint8_t zero[6] = {};
    for (int i = 0; i < kMacSlots; ++i)
        if (std::memcmp(node.MacAddress[i], zero, 6) != 0)
            macs.push_back(FormatMacText(node.MacAddress[i]));
    json j;
    j["name"] = node.ServerName;
    j["address"] = FormatIp(node.IpAddress);
    j["mac"] = node.MacText;
    j["macs"] = macs;
    j["model"] = ModelForDisplay(node);
    j["model_name"] = node.ModelName;
    j["internal_model"] = node.InternalModel;
    j["firmware"] = VersionForDisplay(node);
    j["firmware_version"] = node.FirmwareVersion;
    j["firmware_build"] = node.FirmwareBuild;
    j["set_up"] = node.Initialized != 0;
    // The record keeps "--" for a server without a cloud name.
    if (node.CloudDeviceName[0] && std::strcmp(node.CloudDeviceName, "--") != 0)
        j["cloud_name"] = node.CloudDeviceName;
    else
        j["cloud_name"] = nullptr;
    j["admin_user"] = node.AdminUser;
    j["web_port"] = node.WebPort;
    j["ftp_port"] = node.FtpPort;
    j["nic_count"] = node.NicCount;
    j["protocol_version"] = node.ProtocolVersion;
    j["region_code"] = node.RegionCode;
    // "complete" is true only when both the model name and the firmware version are non-empty; a
    // record lacking either one reports false.
    j["complete"] = node.ModelName[0] != 0 && node.FirmwareVersion[0] != 0;
    return j;
}

std::string CsvCell(const std::string& text) {
    std::string cell = text;
    // The formula guard runs before quoting, so "=1,2" first becomes "'=1,2" and then, because it
    // holds a comma, is written as "\"'=1,2\"".
    if (!cell.empty() && std::strchr("=+-@\t\r", cell[0]) != nullptr)
        cell.insert(0, "'");
    if (cell.find_first_of("\",\r\n") == std::string::npos)
        return cell;
    std::string quoted = "\"";
    for (char c : cell) {
        // Each inner quote is doubled, so a"b is written as "a""b".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string WriteCsv(const std::vector<std::string>& header,
                     const std::vector<std::vector<std::string>>& rows) {
    std::string out;
    // Every line, the header included, is joined with commas and ended by CR LF. Rows are written
    // as given, so a row with fewer cells than the header gives a shorter line.
    auto line = [&out](const std::vector<std::string>& cells) {
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i)
                out += ',';
            out += CsvCell(cells[i]);
        }
        out += "\r\n";
    };
    line(header);
    for (const auto& r : rows) line(r);
    return out;
}

std::string WriteServersJson(const std::vector<SERVER_NODE>& servers) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& n : servers) list.push_back(ServerJson(n));
    // The output is indented by two spaces and keeps non-ASCII text as UTF-8. Invalid UTF-8 in a
    // record's text is replaced with U+FFFD instead of making dump throw.
    return list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool IsJsonFileName(const std::string& path) {
    // A name needs at least five characters to hold ".json". Only its last five are lower-cased
    // and compared, so "LIST.JSON" counts as JSON.
    if (path.size() < 5)
        return false;
    std::string ext = path.substr(path.size() - 5);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".json";
}

bool WriteTextFile(const std::string& path, const std::string& text) {
    // O_NOFOLLOW: an export never writes through a planted link.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A failed or zero-byte write closes the descriptor and reports false, leaving the file
        // holding whatever part was already written.
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // The result of close counts, so an error reported only at close still makes the export fail.
    return ::close(fd) == 0;
}

}  // namespace px
