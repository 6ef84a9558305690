#!/usr/bin/env python3
"""Generates gatesim's demo data (a fictional market) in code page 950.

Run from anywhere: python3 gatesim/tools/gen_data.py [output dir]
The output (gatesim/data by default) is committed; rerunning gives the same bytes.
Every company, broker and person here is invented.
"""
import hashlib
import os
import sys

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "data")


def cp(s):
    return s.encode("cp950")


def rpad(s, n):
    b = cp(s) if isinstance(s, str) else s
    if len(b) > n:
        raise ValueError(f"{s!r} longer than {n} bytes")
    return b + b" " * (n - len(b))


def lpad(s, n, fill=b"0"):
    b = cp(s) if isinstance(s, str) else s
    if len(b) > n:
        raise ValueError(f"{s!r} longer than {n} bytes")
    return fill * (n - len(b)) + b


def write(name, lines):
    with open(os.path.join(OUT, name), "wb") as f:
        for line in lines:
            f.write(line + b"\n")


# ---- stocks "017": code, industry, name, net value, listing date, progress code, foreign, currency
STOCKS = [
    ("6401", "24", "晨曦光電", "0018.42", "20261105", "A", "", "TWD"),
    ("6402", "22", "青嵐生技", "0012.05", "00000000", "", "", "TWD"),
    ("6403", "25", "遠航精密", "0021.77", "20270115", "B", "", "TWD"),
    ("6404", "28", "雲杉資訊", "0009.88", "00000000", "", "", "TWD"),
    ("6405", "24", "北極星半導體", "0034.10", "20261201", "A", "", "TWD"),
    ("6406", "20", "禾豐食品", "0015.60", "00000000", "", "", "TWD"),
    ("6407", "26", "藍灣航運", "0011.25", "00000000", "", "", "TWD"),
    ("6408", "22", "長青醫材", "0019.90", "20270301", "C", "", "TWD"),
    ("6409", "23", "星河能源", "0008.75", "00000000", "", "", "TWD"),
    ("6410", "28", "竹風軟體", "0013.33", "00000000", "", "", "TWD"),
    ("6411", "25", "銘鋒機械", "0024.01", "00000000", "", "", "TWD"),
    ("6412", "24", "澄光科技", "0017.48", "20261020", "A", "", "TWD"),
    ("6413", "27", "翠谷觀光", "0010.02", "00000000", "", "", "TWD"),
    ("6414", "21", "岳峰化工", "0014.66", "00000000", "", "", "TWD"),
    ("6415", "22", "安澤生醫", "0027.35", "00000000", "", "", "TWD"),
    ("6416", "28", "銀杏雲端", "0016.80", "20270210", "B", "", "TWD"),
    ("6417", "29", "嵐山文創", "0007.95", "00000000", "", "", "TWD"),
    ("6418", "24", "煦日電子", "0020.55", "00000000", "", "", "TWD"),
    ("6419", "25", "宏泰模具", "0012.90", "00000000", "", "", "TWD"),
    ("6420", "23", "綠湖環能", "0009.40", "00000000", "", "", "TWD"),
    ("6421", "26", "海鷗物流", "0013.70", "00000000", "", "", "TWD"),
    ("6422", "22", "恆安藥業", "0022.18", "20261115", "A", "", "TWD"),
    ("6423", "28", "鯨躍數位", "0011.11", "00000000", "", "", "TWD"),
    ("6424", "20", "稻香農產", "0006.85", "00000000", "", "", "TWD"),
    ("6425", "24", "凌霄光學", "0029.60", "00000000", "", "", "TWD"),
    ("6426", "27", "松濤休閒", "0010.45", "00000000", "", "", "TWD"),
    ("6427", "25", "峻德工業", "0018.05", "00000000", "", "", "TWD"),
    ("6428", "28", "碧海網通", "0015.25", "00000000", "", "", "TWD"),
    ("6429", "24", "曜石材料", "0023.80", "00000000", "", "外", "USD"),
    ("6430", "22", "樺林生物", "0008.20", "00000000", "", "外", "JPY"),
]


def stock_lines():
    for code, ind, name, net, date, prog, foreign, cur in STOCKS:
        line = (rpad(code, 6) + rpad(ind, 2) + rpad(name, 16) + rpad(net, 7) + rpad(date, 8) +
                rpad(prog, 1) + b" " * 35 + rpad(foreign, 2) + rpad(cur, 3))
        assert len(line) == 80
        yield line


# ---- brokers "002": 5 unused, code (4), name (10), unused (1), fields A (10), B (3), C (10), D (5)
BROKERS = [
    ("1020", "晨星證券", "02", "27001234"), ("1030", "北辰證券", "02", "27112345"),
    ("1160", "嘉禾證券", "02", "23456789"), ("1200", "遠東綜合", "02", "25553366"),
    ("1360", "匯豐盛證券", "02", "28887766"), ("1480", "長榮證券", "07", "33445566"),
    ("2150", "大同證券", "04", "22334455"), ("5380", "新光明證券", "02", "29998877"),
    ("5850", "藍海證券", "02", "26665544"), ("5920", "金橋證券", "03", "31234567"),
    ("6110", "泰安證券", "02", "27776655"), ("6160", "中天證券", "04", "23332211"),
    ("7000", "元晟證券", "02", "25676789"), ("7790", "凱旋證券", "06", "21112233"),
    ("8150", "華泰聯合", "02", "23456000"), ("8450", "德勝證券", "05", "27778888"),
    ("8880", "國盛證券", "02", "26543210"), ("9100", "群峰證券", "02", "25001122"),
    ("9200", "富邑證券", "02", "27654321"), ("9600", "昇陽證券", "07", "35556677"),
]


def broker_lines():
    for i, (code, name, area, phone) in enumerate(BROKERS):
        line = (b"B" + lpad(str(i + 1), 4) + rpad(code, 4) + rpad(name, 10) + b" " +
                rpad(area + phone, 10) + rpad("ZEL", 3) + rpad("H" + code, 10) +
                lpad(str(100 + i), 5))
        assert len(line) == 48
        yield line


# ---- recommending brokers "008": stock, broker, trader (10), area, phone, ext
TRADERS = ["林志遠", "黃雅婷", "吳建宏", "張美玲", "劉冠廷", "蔡佩珊", "許文彥", "鄭淑芬"]
RECOMMENDERS = ["1020", "1160", "5850", "9200", "7000", "1030"]


def recommend_lines():
    for i, s in enumerate(STOCKS):
        for j in range(1 + i % 2):
            broker = RECOMMENDERS[(i + j * 3) % len(RECOMMENDERS)]
            trader = TRADERS[(i + j) % len(TRADERS)]
            line = (rpad(s[0], 6) + rpad(broker, 4) + rpad(trader, 10) + rpad("02", 3) +
                    rpad("2700" + lpad(str(1000 + i * 7 + j), 4).decode(), 10) +
                    lpad(str(100 + i), 5))
            assert len(line) == 38
            yield line


# ---- warning stocks "019"
WARNINGS = [  # code, attention, raised qty, disposition, state, single, cumulative, ratio
    ("6404", True, 5000, False, 0, 0, 0, 0),
    ("6417", True, 10000, False, 0, 0, 0, 0),
    ("6409", False, 0, True, 1, 20000, 50000, 50),
    ("6424", True, 3000, True, 2, 10000, 30000, 100),
]


def warning_lines():
    names = {s[0]: s[2] for s in STOCKS}
    for code, att, qty, disp, state, single, cumulative, ratio in WARNINGS:
        line = (rpad(code, 6) + rpad(names[code], 16) + b" " * 14 + (b"1" if disp else b"0") +
                (b"1" if att else b"0") + lpad(str(qty), 5) + b" " * 15 + str(state).encode() +
                lpad(str(single), 9) + lpad(str(cumulative), 9) + lpad(str(ratio), 3))
        assert len(line) == 80
        yield line


# ---- bulletin "030": number, line kind, category, time, date, 8 blanks, reference, text (60)
BULLETIN = [
    (1, "01", "開始交易", "090000", "6405", ["北極星半導體自即日起於本市場開始交易",
                                         "推薦證券商：晨星證券、富邑證券"]),
    (2, "05", "推薦券商異動", "093000", "6412", ["澄光科技新增推薦證券商藍海證券",
                                           "異動自次一營業日起生效"]),
    (3, "11", "注意股票", "100000", "6404", ["雲杉資訊列為注意股票，報價數量提高至五千股"]),
    (4, "12", "處置股票", "103000", "6409", ["星河能源列為處置股票，預收款券五成",
                                         "處置期間自即日起十個營業日"]),
    (5, "99", "系統維護緊急公告", "140000", "0000", ["本日十六時三十分起進行系統維護",
                                             "維護期間暫停報表下載，造成不便敬請見諒"]),
]


def bulletin_lines(date):
    for number, cat, title, time, ref, texts in BULLETIN:
        rows = [("01", title)] + [("02", t) for t in texts]
        for kind, text in rows:
            line = (lpad(str(number), 4) + kind.encode() + lpad(cat, 2) + rpad(time, 6) +
                    rpad(date, 8) + b" " * 8 + rpad(ref, 4) + rpad(text, 60))
            assert len(line) == 94
            yield line


# ---- error table "001": key=text, key = status or function code + status
ERRORS = [
    ("0000", "成功"), ("0001", "尚無資料"), ("0002", "使用者無權限"), ("0003", "密碼錯誤"),
    ("0004", "帳號已停用"), ("0009", "系統忙碌，請稍後再試"),
    ("02020001", "程式版本過舊"), ("02020002", "券商代號無效"), ("02020003", "使用者代號或密碼錯誤"),
    ("02020004", "帳號已被停用"), ("05090001", "委託資料尚未產生"), ("05290001", "成交資料尚未產生"),
    ("05210001", "使用者檔案為空檔"), ("1001", "資訊伺服器無回應"), ("2001", "主機連線中斷"),
]

CURRENCIES = [("CNY", "人民幣"), ("EUR", "歐元"), ("HKD", "港幣"), ("JPY", "日圓"), ("USD", "美元")]

# ---- users: broker, id, password, name, type, terminal, permission, first login, disabled,
#      user number, English last and first name, area, phone, extension
# Demo passwords only; the file keeps salted PBKDF2 hashes.
USERS = [
    ("1020", "DEALER01", "demo1234", "陳志明", "2", "1", 10, "N", "N", "00001", "CHEN", "CHIHMING", "02", "27001234", "101"),
    ("1020", "TRADER02", "demo2345", "林美華", "3", "2", 2, "N", "N", "00002", "LIN", "MEIHUA", "02", "27001234", "102"),
    ("1020", "BACK03", "demo3456", "王建國", "1", "3", 1, "N", "N", "00003", "WANG", "CHIENKUO", "02", "27001234", "103"),
    ("5850", "KEYIN01", "demo4567", "李淑惠", "1", "1", 16, "N", "N", "00011", "LEE", "SHUHUI", "02", "26665544", "201"),
    ("5850", "HOST01", "demo5678", "張家豪", "2", "2", 96, "N", "N", "00012", "CHANG", "CHIAHAO", "02", "26665544", "202"),
    ("9200", "ADMIN01", "demo6789", "黃志偉", "1", "1", 12, "N", "N", "00021", "HUANG", "CHIHWEI", "02", "27654321", "301"),
    ("9200", "NEWUSER", "demo7890", "吳佳穎", "2", "2", 2, "Y", "N", "00022", "WU", "CHIAYING", "02", "27654321", "302"),
    ("1160", "DECL01", "demo8901", "周俊傑", "1", "1", 9, "N", "N", "00031", "CHOU", "CHUNCHIEH", "02", "23456789", "401"),
    ("1160", "LOCKED01", "demo9012", "蔡宗翰", "1", "2", 2, "N", "Y", "00032", "TSAI", "TSUNGHAN", "02", "23456789", "402"),
]


def pw_hash(broker, user, password):
    salt = hashlib.sha256(f"gatesim demo salt/{broker}/{user}".encode()).digest()[:16]
    dk = hashlib.pbkdf2_hmac("sha256", password.encode(), salt, 4096, 32)
    return f"pbkdf2-sha256$4096${salt.hex()}${dk.hex()}"


def user_lines():
    yield cp("# broker|user id|password hash|name|user type|terminal code|permission|first login|"
             "disabled|user number|English last name|English first name|area|telephone|extension")
    for u in USERS:
        fields = [u[0], u[1], pw_hash(u[0], u[1], u[2])] + list(u[3:6]) + [str(u[6])] + list(u[7:])
        yield b"|".join(cp(f) for f in fields)


def daily_lines(date, kind):
    # A few plausible rows of the day: broker, order or trade number, stock, side, price,
    # quantity in shares, time.
    for i, s in enumerate(STOCKS[:6]):
        side = "B" if i % 2 == 0 else "S"
        price = f"{float(s[3]) * 1.1:07.2f}"
        yield (rpad(date, 8) + rpad("1020", 4) + rpad(kind + lpad(str(i + 1), 6).decode(), 7) +
               rpad(s[0], 6) + side.encode() + rpad(price, 7) + lpad(str((i + 1) * 1000), 8) +
               rpad(f"{9 + i:02d}{15 + i:02d}00", 6))


CATALOG = [
    ("001", "error.tbl", "error table"),
    ("002", "002", "brokers"),
    ("007", "017", "stocks, as read by the quote alarm"),
    ("008", "008", "recommending brokers"),
    ("017", "017", "stocks"),
    ("018", "DollarName", "currency names"),
    ("019", "019", "warning stocks"),
    ("030", "030", "bulletin"),
    ("051", "DailyOrders.dat", "daily orders (answer 0509)"),
    ("052", "DailyTrades.dat", "daily trades (answer 0529)"),
    ("999", "-", "file channel heartbeat: never any data"),
]


def main():
    os.makedirs(OUT, exist_ok=True)
    date = "20270104"
    write("017", stock_lines())
    write("002", broker_lines())
    write("008", recommend_lines())
    write("019", warning_lines())
    write("030", bulletin_lines(date))
    write("error.tbl", (cp(k + "=" + v) for k, v in ERRORS))
    write("DollarName", (cp(k + "=" + v) for k, v in CURRENCIES))
    write("users.txt", user_lines())
    write("DailyOrders.dat", daily_lines(date, "O"))
    write("DailyTrades.dat", daily_lines(date, "T"))
    lines = [b"# gatesim file catalogue: <file code> <file in this folder>, \"-\" = never any data",
             b"# (generated by gatesim/tools/gen_data.py). \"034\", the trader list, is built",
             b"# from users.txt when gatesim starts."]
    for code, name, what in CATALOG:
        lines.append(cp(f"{code} {name:<16} # {what}"))
    write("catalog.txt", lines)


if __name__ == "__main__":
    main()
