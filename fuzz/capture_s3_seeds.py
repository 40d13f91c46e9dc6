#!/usr/bin/python3
"""Records real answers of Ceph's RADOS Gateway as seeds for the S3 XML fuzz target.

Starts the gateway with tests/support/rgwpeer.sh in a temporary folder on 127.0.0.1, sends the
requests a publisher makes (signed with botocore's signer, as HTTP/1.0), and writes each answer's
body to fuzz/corpus/s3xml/. Nothing goes anywhere but the gateway started here."""
import http.client
import os
import re
import socket
import subprocess
import sys
import tempfile

from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "s3xml")
SCRIPT = os.path.join(HERE, "..", "tests", "support", "rgwpeer.sh")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Store:
    def __init__(self, env):
        self.endpoint = env["S3_ENDPOINT"]
        self.port = int(self.endpoint.rsplit(":", 1)[1])
        self.keys = Credentials(env["S3_ACCESS_KEY"], env["S3_SECRET_KEY"])

    def ask(self, method, target, body=b"", secret=None, key=None):
        keys = Credentials(key or self.keys.access_key, secret or self.keys.secret_key)
        # An HTTP/1.0 request gets no Host header from http.client: it is named, and signed.
        host = {"Host": f"127.0.0.1:{self.port}"}
        request = AWSRequest(method=method, url=self.endpoint + target, data=body, headers=host)
        S3SigV4Auth(keys, "s3", "us-east-1").add_auth(request)
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        connection._http_vsn, connection._http_vsn_str = 10, "HTTP/1.0"
        connection.request(method, target, body=body, headers=dict(request.headers))
        answer = connection.getresponse()
        return answer.getheader("ETag"), answer.read()


def save(name, body):
    with open(os.path.join(OUT, name), "wb") as out:
        out.write(body)


def capture(store):
    store.ask("PUT", "/seeds")
    for key in ("index.html", "a%20b/c%2Bd.html", "caf%C3%A9/x.html", "sub/deep.html"):
        store.ask("PUT", "/seeds/" + key, b"page " + key.encode())
    save("listing-page", store.ask("GET", "/seeds?list-type=2&encoding-type=url&max-keys=2")[1])
    save("listing-whole", store.ask("GET", "/seeds?list-type=2&encoding-type=url&prefix=")[1])
    save("listing-delimited", store.ask("GET", "/seeds?list-type=2&delimiter=%2F")[1])
    initiated = store.ask("POST", "/seeds/big?uploads")[1]
    save("initiated", initiated)
    upload = re.search(rb"<UploadId>(.*?)</UploadId>", initiated).group(1).decode()
    save("uploads", store.ask("GET", "/seeds?uploads&encoding-type=url")[1])
    etag = store.ask("PUT", f"/seeds/big?partNumber=1&uploadId={upload}", b"part")[0]
    body = (f'<CompleteMultipartUpload><Part><PartNumber>1</PartNumber><ETag>{etag}</ETag>'
            f'</Part></CompleteMultipartUpload>').encode()
    save("completed", store.ask("POST", f"/seeds/big?uploadId={upload}", body)[1])
    save("error-no-such-upload", store.ask("DELETE", f"/seeds/big?uploadId={upload}x")[1])
    save("error-signature", store.ask("GET", "/seeds", secret="wrong")[1])
    save("error-access-key", store.ask("GET", "/seeds", key="AKNOSUCHKEY")[1])
    save("error-no-such-bucket", store.ask("GET", "/nosuchbucket/x")[1])


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as parent:
        folder = os.path.join(parent, "cluster")
        started = subprocess.run([SCRIPT, "start", folder, str(free_port()), str(free_port()),
                                  str(os.getpid())], capture_output=True, text=True)
        if started.returncode != 0:
            sys.exit(started.stderr)
        try:
            capture(Store(dict(line.split("=", 1) for line in started.stdout.split())))
        finally:
            subprocess.run([SCRIPT, "stop", folder])
    print("seeds written to", OUT)


if __name__ == "__main__":
    main()
