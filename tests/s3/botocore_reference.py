# The reference signatures: botocore's S3 client builds and signs each request of a table read as
# JSON on standard input (the secrets travel there, never in arguments), at a fixed time, and
# prints each request as botocore would send it, one JSON line each. Nothing is sent: the client's
# send step is answered here, and every socket call fails, so not even a name is looked up.
import base64
import datetime
import json
import socket
import sys


def refuse(*args, **kwargs):
    raise RuntimeError("the reference signer never uses the network")


socket.getaddrinfo = refuse
socket.create_connection = refuse
socket.socket.connect = refuse

import botocore.auth  # noqa: E402  (after the guard)
import botocore.config  # noqa: E402
import botocore.session  # noqa: E402
from botocore.awsrequest import AWSResponse  # noqa: E402


class FixedTime(datetime.datetime):
    now = None

    @classmethod
    def utcnow(cls):
        return cls.now


botocore.auth.datetime.datetime = FixedTime
sent = []


def answer(request, **kwargs):
    body = request.body if isinstance(request.body, bytes) else (request.body or b"")
    if not isinstance(body, bytes):
        body = body.read()
    headers = {k: v.decode() if isinstance(v, bytes) else v for k, v in request.headers.items()}
    sent.append({"method": request.method, "url": request.url, "headers": headers,
                 "body": base64.b64encode(body).decode()})
    return AWSResponse(request.url, 200, {}, None)


def body_of(described):
    if "pattern" in described:
        size = described["pattern"]
        return (bytes(range(251)) * (size // 251 + 1))[:size]
    return described.get("text", "").encode()


def params_of(case):
    params = dict(case["params"])
    if "body" in case:
        params["Body"] = body_of(case["body"])
    return params


session = botocore.session.Session()
for case in json.load(sys.stdin):
    FixedTime.now = datetime.datetime.strptime(case["time"], "%Y%m%dT%H%M%SZ")
    client = session.create_client(
        "s3", endpoint_url=case["endpoint"], region_name=case["region"],
        aws_access_key_id=case["access"], aws_secret_access_key=case["secret"],
        aws_session_token=case.get("token") or None,
        config=botocore.config.Config(
            s3={"addressing_style": case["style"], "payload_signing_enabled": True},
            retries={"max_attempts": 0}))
    client.meta.events.register("before-send.s3", answer)
    try:
        getattr(client, case["op"])(**params_of(case))
    except Exception:  # the empty answer may not parse; the request was taken before
        pass
    print(json.dumps(sent[-1]), flush=True)
