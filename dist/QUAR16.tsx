<?xml version="1.0" encoding="UTF-8"?>
<!--
  QUAR16.tsx: the tileset that every map written by Quarnexport refers to.
  Keep it in the folder of your .tmx maps.

  Tile n of this tileset is tile number n of the Q16 files: 16x16 tiles,
  counted left to right, then top to bottom. Quarnimport takes tile numbers
  0 to 3900, so an image 64 tiles wide (1024 pixels) needs 61 rows of tiles
  (976 pixels) or more.

  To point it at your own tileset image, put the image's file name (a path
  relative to this file) in source="..." below. Tiled takes the size from
  the image itself: width, height, columns and tilecount here are only
  a first guess.
-->
<tileset version="1.5" name="QUAR16" tilewidth="16" tileheight="16" tilecount="4032" columns="64">
 <image source="QUAR16.png" width="1024" height="1008"/>
</tileset>
