"""The real LibreOffice, headless, on a throwaway user profile, for the add-in's tests: the
extension installed with unopkg, soffice listening on a socket on 127.0.0.1 (the pipe name is
per user), and everything removed afterwards.

unopkg refuses a user installation as root, so as root the office runs as the unprivileged user
`nobody` with the profile and a copy of the extension in a directory it owns."""

import os
import shutil
import socket
import subprocess
import tempfile
import time

import uno
from com.sun.star.connection import NoConnectException

START_SECONDS = 60


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Office:
    def __init__(self, oxt):
        self.root = tempfile.mkdtemp(prefix="zelt-calc-")
        os.chmod(self.root, 0o755)
        self.oxt = os.path.join(self.root, "zelt.oxt")
        shutil.copy(oxt, self.oxt)
        self.profile = "file://" + os.path.join(self.root, "profile")
        self.as_user = []
        if os.geteuid() == 0:
            shutil.chown(self.root, "nobody", "nogroup")
            shutil.chown(self.oxt, "nobody", "nogroup")
            self.as_user = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"]
        self.env = dict(os.environ, HOME=self.root)
        self.env.pop("PYTHONPATH", None)  # the office's Python imports the extension's own copy
        self.env.pop("ZELT_ENGINE_LIBRARY", None)
        self.process = None

    def _run(self, *args):
        return subprocess.run(self.as_user + list(args), env=self.env, cwd=self.root, capture_output=True,
                              text=True, timeout=120)

    def unopkg(self, *args):
        done = self._run("unopkg", *args, f"-env:UserInstallation={self.profile}")
        if done.returncode != 0:
            raise RuntimeError(f"unopkg {' '.join(args)} failed ({done.returncode}): {done.stdout}{done.stderr}")
        return done.stdout

    def start(self):
        """Installs the extension, starts the office and returns the UNO desktop."""
        self.unopkg("add", self.oxt)
        port = _free_port()
        self.process = subprocess.Popen(
            self.as_user + ["soffice", "--headless", "--invisible", "--norestore", "--nologo", "--nodefault",
                            f"-env:UserInstallation={self.profile}",
                            f"--accept=socket,host=127.0.0.1,port={port};urp;"],
            env=self.env, cwd=self.root, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.monotonic() + START_SECONDS
        while True:
            try:
                context = resolver.resolve(f"uno:socket,host=127.0.0.1,port={port};urp;StarOffice.ComponentContext")
                break
            except NoConnectException:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError(f"soffice did not listen on 127.0.0.1:{port} "
                                       f"(exit {self.process.poll()})") from None
                time.sleep(0.2)
        return context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)

    def stop(self, desktop):
        try:
            if desktop is not None:
                desktop.terminate()
        except Exception:  # the bridge closes as the office quits
            pass
        if self.process is not None:
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, 9)
                self.process.wait()
        try:
            self.unopkg("remove", "org.zelt.calc")
        finally:
            shutil.rmtree(self.root, ignore_errors=True)
