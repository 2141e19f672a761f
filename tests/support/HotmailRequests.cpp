/*
 * Builds the expected text of three HTTP requests from fixed header lines and the caller's values.
 * Spacing, order and repeated names are part of the bytes compared, so tidying them changes what
 * the tests demand.
 */
#include "support/HotmailRequests.h"

#include <string>

#include "BuildConfig.h"

namespace TestSupport::HotmailRequests {

namespace {

// Brings its own line end, so the next header can follow directly.
const std::string UA = "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows 98; DigExt)\r\n";

}  // namespace

std::string Login(const std::string& encodedUser, const std::string& encodedPassword) {
    // Built first because Content-Length needs its size; the line ends added after the body are
    // not counted.
    const std::string body =
        "login=" + encodedUser + "&domain=" + BuildConfig::HotmailMailDomain +
        "&passwd=" + encodedPassword +
        "&enter=Sign+in&sec=no&curmbox=ACTIVE&js=yes&_lang=&beta=&ishotmail=1&id=2&ct=963865176";
    return "POST /cgi-bin/dologin HTTP/1.1\r\n"
           "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
           "application/vnd.ms-powerpoint, "
           "application/vnd.ms-excel, application/msword, */*\r\n"
           "Accept -Language: en -us\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\n"
           "Accept -Encoding: gzip , deflate\r\n" +
           UA + "Host: " + BuildConfig::HotmailLoginHostHeader + "\r\n" +
           "Content-Length: " + std::to_string(body.size()) + "\r\n" +
           "Connection: Keep -Alive\r\n\r\n" + body + "\r\n\r\n";
}

std::string Redirect(const std::string& path, const std::string& host) {
    // The slash is added here, so "a/b" is requested as "/a/b"; Mailbox takes its path with the
    // slash.
    return "GET /" + path + " HTTP/1.1\r\n" + UA + "Host: " + host + "\r\n" +
           "Cookie: MC1=V=2&GUID=4F0D2A9C61B7E3058C2D7A1E9B6F4C30; mh=ENCA; MSPDom=; MSPAuth=; "
           "MSPProf=; "
           "MSPVis=; LO=; HMSC0899=; HMP1=1; HMSC0899=\r\n\r\n";
}

std::string Mailbox(const std::string& path, const std::string& host, const std::string& c4,
                    const std::string& c1, const std::string& c2) {
    // Each cookie is a whole name=value pair without a semicolon, as the separators are added
    // here.
    return "GET " + path + " HTTP/1.1\r\n" + UA + "Host: " + host + "\r\n" +
           "Connection: Keep-Alive\r\n" + "Cookie: HMP1=1; " + c4 + "; MSPDom=; " + c1 + "; " + c2 +
           "; MSPVis=1; LO=;\r\n\r\n";
}

}  // namespace TestSupport::HotmailRequests
