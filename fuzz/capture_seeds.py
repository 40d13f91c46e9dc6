#!/usr/bin/python3
"""Records real nginx and tinyproxy answers as seeds for the response fuzz target.

Starts both on 127.0.0.1 with their own configuration in a temporary folder, sends the
requests SITELARK sends (HTTP/1.0 GET and PUT, with and without credentials, direct and through
the proxy) and writes each raw answer to fuzz/corpus/response/, after one byte that picks the
piece sizes (0: whole pieces of 255 bytes)."""
import base64
import os
import socket
import subprocess
import sys
import tempfile
import time

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "response")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port):
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    sys.exit(f"nothing listens on {port}")


def ask(port, request):
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(request)
        answer = b""
        while True:
            try:
                piece = s.recv(65536)
            except ConnectionResetError:
                break
            if not piece:
                break
            answer += piece
        return answer


def main():
    root = tempfile.mkdtemp(prefix="sitelark-seeds-")
    for d in ("conf", "logs", "html/site", "html/upload"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    with open(os.path.join(root, "html/site/index.htm"), "w") as f:
        f.write("<html><head><title>Home</title></head>\n<body><p>Hello</p></body></html>\n")
    with open(os.path.join(root, "html/site/empty.htm"), "w"):
        pass
    subprocess.run(["htpasswd", "-bc", os.path.join(root, "conf/htpasswd"), "alice", "s3cret"],
                   check=True, capture_output=True)
    web, proxy, closed = free_port(), free_port(), free_port()
    user = "user root;\n" if os.getuid() == 0 else ""
    with open(os.path.join(root, "conf/nginx.conf"), "w") as f:
        f.write(f"""{user}daemon off; pid logs/nginx.pid; error_log logs/error.log;
events {{ worker_connections 64; }}
http {{
  access_log off;
  client_body_temp_path tmp_body; proxy_temp_path tmp_proxy; fastcgi_temp_path tmp_fcgi;
  uwsgi_temp_path tmp_uwsgi; scgi_temp_path tmp_scgi;
  server {{
    listen 127.0.0.1:{web};
    root html;
    location /upload/ {{
      dav_methods PUT DELETE MKCOL COPY MOVE; create_full_put_path on;
      dav_access user:rw group:r all:r; client_max_body_size 0;
      auth_basic "Upload area"; auth_basic_user_file htpasswd;
    }}
  }}
}}
""")
    with open(os.path.join(root, "tinyproxy.conf"), "w") as f:
        f.write(f"""Port {proxy}
Listen 127.0.0.1
Allow 127.0.0.1
PidFile "{root}/tinyproxy.pid"
LogFile "{root}/tinyproxy.log"
DefaultErrorFile "/usr/share/tinyproxy/default.html"
""")
    peers = [subprocess.Popen(["nginx", "-p", root, "-c", "conf/nginx.conf"]),
             subprocess.Popen(["tinyproxy", "-d", "-c", os.path.join(root, "tinyproxy.conf")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    try:
        wait_port(web)
        wait_port(proxy)
        agent = b"User-Agent: SITElark/1.0\r\n"
        auth = b"Authorization: Basic " + base64.b64encode(b"alice:s3cret") + b"\r\n"
        body = b"<html><body>Uploaded</body></html>\n"
        put = lambda path, creds: (b"PUT " + path + b" HTTP/1.0\r\n" + creds + agent +
                                   b"Content-length: " + str(len(body)).encode() +
                                   b"\r\n\r\n" + body)
        direct = f"http://127.0.0.1:{web}".encode()
        cases = {
            "nginx-200": (web, b"GET /site/index.htm HTTP/1.0\r\n" + agent + b"\r\n"),
            "nginx-200-empty": (web, b"GET /site/empty.htm HTTP/1.0\r\n" + agent + b"\r\n"),
            "nginx-404": (web, b"GET /site/missing.htm HTTP/1.0\r\n" + agent + b"\r\n"),
            "nginx-301": (web, b"GET /site HTTP/1.0\r\n" + agent + b"\r\n"),
            "nginx-401": (web, put(b"/upload/a.htm", b"")),
            "nginx-201": (web, put(b"/upload/a.htm", auth)),
            "nginx-204": (web, put(b"/upload/a.htm", auth)),
            "nginx-400": (web, b"GET nonsense\r\n\r\n"),
            "tinyproxy-200": (proxy, b"GET " + direct + b"/site/index.htm HTTP/1.0\r\n" +
                              agent + b"\r\n"),
            "tinyproxy-404": (proxy, b"GET " + direct + b"/site/missing.htm HTTP/1.0\r\n" +
                              agent + b"\r\n"),
            "tinyproxy-401": (proxy, b"GET " + direct + b"/upload/a.htm HTTP/1.0\r\n" +
                              agent + b"\r\n"),
            "tinyproxy-500": (proxy, f"GET http://127.0.0.1:{closed}/x.htm HTTP/1.0\r\n".encode()
                              + agent + b"\r\n"),
        }
        os.makedirs(OUT, exist_ok=True)
        for name, (port, request) in cases.items():
            answer = ask(port, request)
            for seed in (0, 7):
                with open(os.path.join(OUT, f"{name}-{seed}"), "wb") as f:
                    f.write(bytes([seed]) + answer)
            print(name, answer.split(b"\r\n", 1)[0].decode(errors="replace"))
    finally:
        for p in peers:
            p.terminate()
            p.wait()


if __name__ == "__main__":
    main()
