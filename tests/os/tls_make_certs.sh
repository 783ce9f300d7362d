#!/bin/sh
# Makes the certificates of the TLS tests in DIR:
#   ca.crt/ca.key            the test CA
#   other-ca.crt             a CA that signed nothing here
#   server.key               the key of every server certificate below
#   good.crt                 localhost, signed by the CA
#   wronghost.crt            wrong.example, signed by the CA
#   expired.crt              localhost, signed by the CA, valid only in 2020
#   expired-wronghost.crt    wrong.example, signed by the CA, valid only in 2020
#   selfsigned.crt           localhost, signed by its own key
#   client.crt/client.key    a client certificate signed by the CA
#   dh1024.pem               a 1,024-bit Diffie-Hellman group
set -eu
dir=$1
mkdir -p "$dir"
cd "$dir"

openssl genrsa -out ca.key 2048 2>/dev/null
openssl req -x509 -new -key ca.key -sha256 -days 30 -subj "/CN=Kestrun Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -out ca.crt
openssl genrsa -out other-ca.key 2048 2>/dev/null
openssl req -x509 -new -key other-ca.key -sha256 -days 30 -subj "/CN=Kestrun Other CA" \
    -addext "basicConstraints=critical,CA:TRUE" -out other-ca.crt
openssl genrsa -out server.key 2048 2>/dev/null
openssl genrsa -out client.key 2048 2>/dev/null

# A minimal CA set-up, so that validity dates can lie in the past.
mkdir -p issued
: > index.txt
echo 1000 > serial
cat > ca.cnf <<CNF
[ca]
default_ca = test
[test]
dir = .
database = index.txt
serial = serial
new_certs_dir = issued
certificate = ca.crt
private_key = ca.key
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = copy
[anything]
commonName = supplied
CNF

issue() { # name common-name start end key
    openssl req -new -key "$5" -subj "/CN=$2" -addext "subjectAltName=DNS:$2" -out "$1.csr"
    openssl ca -batch -notext -config ca.cnf -in "$1.csr" -out "$1.crt" \
        -startdate "$3" -enddate "$4" 2>/dev/null
}

issue good localhost 20240101000000Z 20991231235959Z server.key
issue wronghost wrong.example 20240101000000Z 20991231235959Z server.key
issue expired localhost 20200101000000Z 20201231235959Z server.key
issue expired-wronghost wrong.example 20200101000000Z 20201231235959Z server.key
issue client kestrun-client 20240101000000Z 20991231235959Z client.key

openssl req -x509 -new -key server.key -sha256 -days 30 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost" -out selfsigned.crt

openssl dhparam -out dh1024.pem 1024 2>/dev/null
