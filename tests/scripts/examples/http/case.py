# examples/http against a local server this test starts: the score is
# posted as JSON, then the board it answers is shown and logged.
import http.server
import json
import threading

from examples.example_run import count, run_example

WINDOW = True


class Scores(http.server.BaseHTTPRequestHandler):
    posted = []

    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        Scores.posted.append((self.path, self.headers["Content-Type"], json.loads(body)))
        self.send_response(201)
        self.end_headers()

    def do_GET(self):
        body = json.dumps([{"name": "ada", "score": 1200}]).encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def test(ctx):
    server = http.server.HTTPServer(("127.0.0.1", 0), Scores)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        url = f"http://127.0.0.1:{server.server_port}"
        r, shot = run_example(ctx, "http", shot=120, args=[url])
    finally:
        server.shutdown()
    assert Scores.posted == [("/scores", "application/json", {"name": "ada", "score": 1200})], Scores.posted
    assert "http example: posted: 201" in r.log, r.describe()
    assert 'http example: best scores (200): [{"name": "ada", "score": 1200}]' in r.log, r.describe()
    assert count(shot, (16, 60, 300, 90), lambda p: p[0] > 150) > 100, "the board's line"
