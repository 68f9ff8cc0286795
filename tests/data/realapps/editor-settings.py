# Settings for the reporting service. Keep this file out of version control.
import os

DEBUG = False
ALLOWED_HOSTS = ["reports.internal", "localhost"]
TIME_ZONE = "Europe/Berlin"

GOOGLE_MAPS_KEY = "[[AIzaSyB7k2Xq9Lm4Vt8Rw3Np6Jh1Zc5Bf0Ge2Ks]]"
GITLAB_TOKEN = "[[glpat-Xk3Lm9Qr2Vt7Wp4Zn8Yb]]"
SESSION_TOKEN = "[[eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI0ODIxIiwibmFtZSI6IkRhbmEifQ.Tq8Lm2Vx9Rz4Kp7Wc3Nb]]"
DB_PASSWORD = "[[Zx8qL2vR9pT4wK7mN3bY]]"
GITHUB_PAT = "[[github_pat_11AB3CD4E0kQ9xLm4Zt8Wv3Rn6Yc1H]]"
SUPPORT_EMAIL = "[[helpdesk@reports-team.org]]"

def report_title(month):
    return f"Monthly revenue report for {month}"
