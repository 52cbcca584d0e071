#pragma once

// A throw-away certificate authority and a server certificate it signed, made
// with the openssl command line in a test's folder: ca.pem, server.pem and
// server.key. The server's name goes into the subject and into the subject
// alternative name, as an IP address when it is one.

#include <arpa/inet.h>

#include <cstdlib>
#include <string>

namespace test_support {

inline bool MakeTestCertificates(const std::string& dir, const std::string& name) {
    in_addr ip{};
    std::string san = (inet_pton(AF_INET, name.c_str(), &ip) == 1 ? "IP:" : "DNS:") + name;
    std::string cmd = "cd '" + dir +
                      "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
                      "-subj '/CN=Linkcore Test CA' >/dev/null 2>&1"
                      " && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj '/CN=" +
                      name + "' >/dev/null 2>&1 && printf 'subjectAltName=" + san +
                      "\\n' > ext.cnf && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
                      "-out server.pem -days 2 -extfile ext.cnf >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace test_support
