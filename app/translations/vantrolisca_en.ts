<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ja_JP">
<context>
    <name>TForm1</name>
    <message>
        <source>ここに動画ファイルをドロップするか、Ctrl+O で選んでください</source>
        <translation>Drop a video file here, or choose one with Ctrl+O</translation>
    </message>
    <message>
        <source>TopElement 検索済み</source>
        <translation>TopElement scanned</translation>
    </message>
    <message>
        <source>Segment検索済み</source>
        <translation>Segment scanned</translation>
    </message>
    <message>
        <source>Segment内 検索済み</source>
        <translation>In Segment scanned</translation>
    </message>
    <message>
        <source>(Simple)Block 取得済み</source>
        <translation>(Simple)Block read</translation>
    </message>
    <message>
        <source>実行</source>
        <translation>Run</translation>
    </message>
    <message>
        <source>処理</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>元に戻す</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>オプション</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>最終再生時間の確認だけをする</source>
        <translation>Only check the play time</translation>
    </message>
    <message>
        <source>実際の再生時間</source>
        <translation>Real play time</translation>
    </message>
    <message>
        <source>コンテナの再生時間</source>
        <translation>Stored play time</translation>
    </message>
    <message>
        <source>ファイルの更新日時を保持する</source>
        <translation>Keep the modification time</translation>
    </message>
    <message>
        <source>バージョン情報</source>
        <translation>Version</translation>
    </message>
    <message numerus="yes">
        <source>%n 個のファイルが貼り付けられました。最初のファイルだけを使います</source>
        <translation>
            <numerusform>%n file was pasted</numerusform>
            <numerusform>%n files were pasted; only the first is used</numerusform>
        </translation>
    </message>
    <message>
        <source>ファイルを開く</source>
        <translation>Open File</translation>
    </message>
    <message>
        <source>Matroska・WebM ファイル (*.mkv *.webm *.mka *.mk3d)</source>
        <translation>Matroska and WebM files (*.mkv *.webm *.mka *.mk3d)</translation>
    </message>
    <message>
        <source>すべてのファイル (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message>
        <source>設定ファイルに書き込めませんでした</source>
        <translation>Could not write the settings file</translation>
    </message>
    <message>
        <source>別の実行が終わるのを待っています</source>
        <translation>Waiting for another run to finish</translation>
    </message>
    <message>
        <source>修復したコピーを別のファイルに保存できます</source>
        <translation>A repaired copy can be saved to another file</translation>
    </message>
    <message>
        <source>コピーを保存...</source>
        <translation>Save a Copy...</translation>
    </message>
    <message>
        <source>修復したコピーを保存</source>
        <translation>Save the Repaired Copy</translation>
    </message>
    <message>
        <source>中止しました</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>Esc キーで中止できます</source>
        <translation>Press Esc to stop</translation>
    </message>
    <message>
        <source>ファイル</source>
        <translation>File</translation>
    </message>
    <message>
        <source>結果</source>
        <translation>Outcome</translation>
    </message>
    <message numerus="yes">
        <source>%n 個のファイルを処理しました。うまくいかなかったファイルがあります</source>
        <translation>
            <numerusform>%n file was processed; it did not end well: see the list</numerusform>
            <numerusform>%n files were processed; some did not end well: see the list</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 個のファイルを処理しました</source>
        <translation>
            <numerusform>%n file was processed</numerusform>
            <numerusform>%n files were processed</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>texts</name>
    <message>
        <source>ファイル名がありません</source>
        <translation>No file name given</translation>
    </message>
    <message>
        <source>ファイルがありません</source>
        <translation>File not found</translation>
    </message>
    <message>
        <source>fopen error</source>
        <translation>Could not open the file</translation>
    </message>
    <message>
        <source>fopen for write error</source>
        <translation>Could not open the file for writing</translation>
    </message>
    <message>
        <source>matroskaファイルではありません</source>
        <translation>Not a Matroska file</translation>
    </message>
    <message>
        <source>ファイルが空です</source>
        <translation>The file is empty</translation>
    </message>
    <message>
        <source>時間情報を書き換える必要はありません</source>
        <translation>The duration does not need to be rewritten</translation>
    </message>
    <message>
        <source>Segmentがみつかりません</source>
        <translation>No Segment found</translation>
    </message>
    <message>
        <source>再生時間を取得できませんでした</source>
        <translation>Could not get the play time</translation>
    </message>
    <message>
        <source>再生時間を測れる完全なブロックがありません</source>
        <translation>No complete block to measure the play time from</translation>
    </message>
    <message>
        <source>書き換えました</source>
        <translation>The file was rewritten</translation>
    </message>
    <message>
        <source>失敗したかも</source>
        <translation>This may have failed</translation>
    </message>
    <message>
        <source>元に戻しました</source>
        <translation>The file was restored</translation>
    </message>
    <message>
        <source>情報ファイルがありません</source>
        <translation>The info file is missing</translation>
    </message>
    <message>
        <source>情報ファイルの内容に不備があります</source>
        <translation>The info file is not valid</translation>
    </message>
    <message>
        <source>情報ファイルが作れませんでした</source>
        <translation>Could not create the info file</translation>
    </message>
    <message>
        <source>情報ファイルへお書き込みができませんでした</source>
        <translation>Could not write to the info file</translation>
    </message>
    <message>
        <source>更新日時取得失敗</source>
        <translation>Could not read the modification time</translation>
    </message>
    <message>
        <source>更新日時設定失敗</source>
        <translation>Could not set the modification time</translation>
    </message>
    <message>
        <source>Durationを書き込む場所がありません</source>
        <translation>No room to write a Duration</translation>
    </message>
    <message>
        <source>ファイルが変更されたため書き込みませんでした</source>
        <translation>The file changed, so nothing was written</translation>
    </message>
    <message>
        <source>他のプロセスが書き込み中のため書き込みませんでした</source>
        <translation>Another process is writing to the file, so nothing was written</translation>
    </message>
    <message>
        <source>他のプロセスが書き込み中です</source>
        <translation>Another process is writing to the file</translation>
    </message>
    <message>
        <source>別の実行がこのファイルを使用中のため処理しませんでした</source>
        <translation>Another run is using this file, so nothing was done</translation>
    </message>
    <message>
        <source>時間情報を書き換える必要があります</source>
        <translation>The duration needs to be rewritten</translation>
    </message>
    <message>
        <source>Durationを書き込む必要があります</source>
        <translation>A Duration needs to be written</translation>
    </message>
    <message>
        <source>Durationなし</source>
        <translation>No Duration</translation>
    </message>
    <message>
        <source>--- TopElementID 検索 ---</source>
        <translation>--- TopElementID search ---</translation>
    </message>
    <message>
        <source>--- Segment 検索 ---</source>
        <translation>--- Segment search ---</translation>
    </message>
    <message>
        <source>--- Durationの検索 ---</source>
        <translation>--- Duration search ---</translation>
    </message>
    <message>
        <source>--- (Simple)Blockの検索開始 ---</source>
        <translation>--- (Simple)Block search begins ---</translation>
    </message>
    <message>
        <source>--- 結果 ---</source>
        <translation>--- Result ---</translation>
    </message>
    <message>
        <source>ファイルの更新日時を取得しました</source>
        <translation>Read the file&apos;s modification time</translation>
    </message>
    <message>
        <source>getfiletime fail</source>
        <translation>Could not read the file&apos;s modification time</translation>
    </message>
    <message>
        <source>情報ファイルを作ります</source>
        <translation>Making the info file</translation>
    </message>
    <message>
        <source>確認のみ: ファイルは書き換えていません</source>
        <translation>Check only: the file was not rewritten</translation>
    </message>
    <message>
        <source>Durationがありません</source>
        <translation>No Duration</translation>
    </message>
    <message>
        <source>書き込み中のプロセス</source>
        <translation>Process writing to the file</translation>
    </message>
    <message>
        <source>書き込み中のプロセスを確認できませんでした</source>
        <translation>Could not check for processes writing to the file</translation>
    </message>
    <message>
        <source>ネットワークまたはFUSEのファイルシステム</source>
        <translation>network or FUSE file system</translation>
    </message>
    <message>
        <source>調べられないプロセス</source>
        <translation>%1 processes could not be inspected</translation>
    </message>
    <message>
        <source>別の実行の終わりを待ちましたが終わりませんでした</source>
        <translation>Waited for another run to end, but it did not</translation>
    </message>
    <message>
        <source>ファイルをロックできませんでした</source>
        <translation>Could not lock the file</translation>
    </message>
    <message>
        <source>古い一時ファイルを削除しました</source>
        <translation>Removed an old temporary file</translation>
    </message>
    <message>
        <source>測定の後でファイルが置き換えられました</source>
        <translation>The file was replaced after it was measured</translation>
    </message>
    <message>
        <source>測定の後でファイルの大きさが変わりました</source>
        <translation>The file&apos;s size changed after it was measured</translation>
    </message>
    <message>
        <source>測定の後でファイルの更新日時が変わりました</source>
        <translation>The file&apos;s modification time changed after it was measured</translation>
    </message>
    <message>
        <source>不明なエレメント</source>
        <translation>Unknown element</translation>
    </message>
    <message>
        <source>Duration追加</source>
        <translation>Room for a Duration:</translation>
    </message>
    <message>
        <source>最後のClusterを先頭からたどりました 読み込み回数</source>
        <translation>Last Clusters found by the walk from the first one, reads</translation>
    </message>
    <message>
        <source>最後のClusterを末尾から探しました 読み込み回数</source>
        <translation>Last Clusters found from the end of the file, reads</translation>
    </message>
    <message>
        <source>先頭からのたどりが壊れた所で止まったため最後のClusterを末尾から探しました 読み込み回数</source>
        <translation>The walk from the first Cluster stopped at damage; last Clusters found from the end of the file, reads</translation>
    </message>
    <message>
        <source>通常のファイルではありません</source>
        <translation>Not a regular file</translation>
    </message>
    <message>
        <source>情報ファイルはこのファイルのものではありません</source>
        <translation>The info file does not belong to this file</translation>
    </message>
    <message>
        <source>情報ファイルの場所</source>
        <translation>Info file location</translation>
    </message>
    <message>
        <source>ファイル名が長いため情報ファイルは状態フォルダに置きます</source>
        <translation>The file name is too long for an info file beside it: the info file goes in the state folder</translation>
    </message>
    <message>
        <source>別のファイルの情報ファイルを残しました</source>
        <translation>Kept the info file of another file</translation>
    </message>
    <message>
        <source>Durationを書き込みました</source>
        <translation>The Duration was written</translation>
    </message>
    <message>
        <source>前回の書き込みが途中で止まっていました: InfoのCRC-32が合っていません</source>
        <translation>An earlier write was stopped part-way: Info&apos;s CRC-32 does not match</translation>
    </message>
    <message>
        <source>途中で止まった書き込みを完了しました</source>
        <translation>Finished the write that was stopped part-way</translation>
    </message>
    <message>
        <source>途中で止まった書き込みを元に戻しました</source>
        <translation>Undid the write that was stopped part-way</translation>
    </message>
    <message>
        <source>前回の書き込みの後で更新日時が戻されていません</source>
        <translation>After an earlier write the modification time was not set back</translation>
    </message>
    <message>
        <source>更新日時を情報ファイルにある修正前の日時に戻しました</source>
        <translation>Set the modification time back to the one the info file recorded before the first fix</translation>
    </message>
    <message>
        <source>修復したコピーを保存しました</source>
        <translation>The repaired copy was saved</translation>
    </message>
    <message>
        <source>修復したコピーを保存できませんでした</source>
        <translation>The repaired copy could not be saved</translation>
    </message>
    <message>
        <source>修復したコピーを作ります</source>
        <translation>Making the repaired copy</translation>
    </message>
    <message>
        <source>コピーは元のファイルとブロックを共有しています</source>
        <translation>The copy shares its blocks with the original</translation>
    </message>
    <message>
        <source>壊れたエレメントを飛ばしました</source>
        <translation>Stepped over a damaged element</translation>
    </message>
    <message>
        <source>書き込み中かどうかをファイルの変化で確かめます</source>
        <translation>Watching the file for changes to tell whether it is being written</translation>
    </message>
    <message>
        <source>ファイルは直前に更新されています</source>
        <translation>The file was modified moments ago</translation>
    </message>
    <message>
        <source>確かめている間にファイルの大きさが変わりました</source>
        <translation>The file&apos;s size changed while it was watched</translation>
    </message>
    <message>
        <source>確かめている間にファイルの更新日時が変わりました</source>
        <translation>The file&apos;s modification time moved while it was watched</translation>
    </message>
    <message>
        <source>フォルダに書き込めないため情報ファイルは状態フォルダに置きます</source>
        <translation>The folder cannot be written: the info file goes in the state folder</translation>
    </message>
</context>
</TS>
