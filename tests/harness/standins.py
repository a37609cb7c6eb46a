"""Loopback HTTPS stand-ins for the platforms, for harness tests: a private mount and network
namespace in which the platform host names resolve to 127.0.0.1 and a test CA is trusted, and
one server there that answers from a route table. Nothing outside the namespace changes and no
request leaves the machine.

The server reads `routes.json` in its root on every request ({"<host> <path>": {"status",
"type", "body", "headers"}}), so a test may change the routes between harness runs, and appends
every request to `requests.jsonl`. A route's "byCookie" ({"<text in the Cookie header>": route})
answers differently for the sessions that carry that text."""

import argparse
import http.server
import json
import os
import shutil
import socketserver
import ssl
import subprocess
import sys
import threading

from harness_client import ceiling

PLATFORM_HOSTS = ["www.zhihu.com", "zhuanlan.zhihu.com", "api.zhihu.com", "mp.toutiao.com",
                  "sso.toutiao.com", "mbd.baidu.com", "baijiahao.baidu.com", "passport.baidu.com"]


def serve(root):
    """Runs the stand-in platform server on 127.0.0.1:443 (inside the namespaces)."""
    log_path = os.path.join(root, "requests.jsonl")
    routes_path = os.path.join(root, "routes.json")
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            host = self.headers.get("Host", "").split(":")[0]
            path = self.path.split("?")[0]
            with lock:
                with open(log_path, "a", encoding="utf-8") as log:
                    log.write(json.dumps({"host": host, "target": self.path,
                                          "cookie": self.headers.get("Cookie")}) + "\n")
                try:
                    with open(routes_path, encoding="utf-8") as f:
                        routes = json.load(f)
                except FileNotFoundError:
                    routes = {}
            route = routes.get(f"{host} {path}", {"status": 404, "body": "not found"})
            # A route may answer differently for the first cookie text the request carries.
            for needle, variant in route.get("byCookie", {}).items():
                if needle in (self.headers.get("Cookie") or ""):
                    route = variant
                    break
            body = route.get("body", "").encode("utf-8")
            self.send_response(route.get("status", 200))
            self.send_header("Content-Type", route.get("type", "text/plain"))
            for name, value in route.get("headers", {}).items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True

    server = Server(("127.0.0.1", 443), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(root, "server.pem"), os.path.join(root, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    open(os.path.join(root, "ready"), "w").close()
    server.serve_forever()


def make_certificates(root):
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)
    ca_key, ca_pem = os.path.join(root, "ca.key"), os.path.join(root, "ca.pem")
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", ca_key, "-out", ca_pem, "-days", "2", "-subj", "/CN=Marvento Harness Test CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
    key, csr, pem = (os.path.join(root, n) for n in ("server.key", "server.csr", "server.pem"))
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key,
            "-out", csr, "-subj", "/CN=platform stand-in")
    ext = os.path.join(root, "ext.cnf")
    with open(ext, "w") as f:
        f.write("subjectAltName=" + ",".join("DNS:" + h for h in PLATFORM_HOSTS) + "\n")
        f.write("extendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
            "-out", pem, "-days", "2", "-extfile", ext)
    return ca_pem


def write_routes(root, routes):
    with open(os.path.join(root, "routes.json"), "w", encoding="utf-8") as f:
        json.dump(routes, f, ensure_ascii=False)


def recorded_requests(root):
    path = os.path.join(root, "requests.jsonl")
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f]


def namespaced_harness(root, harness, args=(), prelude=""):
    """A wrapper that runs the harness (with `args`) where the platform hosts are this machine.
    `prelude`, shell commands without single quotes, runs in the namespace before it; the
    namespace's first process writes its id to `<root>/namespace.pid` (for nsenter)."""
    ca_pem = make_certificates(root)
    hosts = os.path.join(root, "hosts")
    with open("/etc/hosts") as system, open(hosts, "w") as f:
        f.write(system.read() + "\n127.0.0.1 " + " ".join(PLATFORM_HOSTS) + "\n")
    bundle = os.path.join(root, "ca-bundle.crt")
    with open("/etc/ssl/certs/ca-certificates.crt") as system, open(ca_pem) as test_ca, open(bundle, "w") as f:
        f.write(system.read() + "\n" + test_ca.read())
    command = " ".join(f'"{part}"' for part in [harness, *args])
    wrapper = os.path.join(root, "harness.sh")
    with open(wrapper, "w") as f:
        f.write(f"""#!/bin/sh
exec unshare --mount --net --fork -- sh -c '
  ip link set lo up &&
  mount --bind "{hosts}" /etc/hosts &&
  mount --bind "{bundle}" /etc/ssl/certs/ca-certificates.crt || exit 90
  {prelude or ":"} || exit 91
  echo $$ >"{root}/namespace.pid"
  "{sys.executable}" "{os.path.abspath(__file__)}" --serve "{root}" >"{root}/server.log" 2>&1 &
  server=$!
  for i in $(seq 1 {int(ceiling() / 0.05)}); do [ -e "{root}/ready" ] && break; sleep 0.05; done
  {command}
  status=$?
  kill $server
  exit $status'
""")
    os.chmod(wrapper, 0o755)
    return wrapper


def namespaces_available():
    if os.geteuid() != 0 or shutil.which("unshare") is None or shutil.which("ip") is None:
        return False
    probe = subprocess.run(["unshare", "--mount", "--net", "--fork", "true"], capture_output=True)
    return probe.returncode == 0


def without_proxies(env):
    for proxy in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
        env.pop(proxy, None)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--serve", required=True)
    serve(parser.parse_args().serve)
